// Date rules under time zones far east and west of Greenwich and one whose clocks jump at midnight.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  clampDueDateFilter,
  dueDateBounds,
  dueDateFilterLabel,
  dueDateFilterRange,
  formatDueLine,
  formatLocalYmd,
  formatStamp,
  formatTimeText,
  isDueDateFilterActive,
  parseLocalYmd,
  type DueDateFilter,
} from './dates';

const ZONES = ['Pacific/Kiritimati', 'Pacific/Pago_Pago', 'America/Santiago'];
const originalTz = process.env.TZ;

/** Runs the block's tests with the process in time zone `tz` (Node re-reads TZ when it is set). */
function inZone(tz: string) {
  beforeAll(() => {
    process.env.TZ = tz;
  });
  afterAll(() => {
    if (originalTz === undefined) delete process.env.TZ;
    else process.env.TZ = originalTz;
  });
}

// The month's short en-GB name as this machine's ICU writes it ("Sep" or "Sept", say).
const month = (m: number) => new Intl.DateTimeFormat('en-GB', { month: 'short', timeZone: 'UTC' }).format(Date.UTC(2025, m, 15));
const day = (y: number, m: number, d: number) => new Date(y, m, d);

describe.each(ZONES)('in %s', (tz) => {
  inZone(tz);

  it('the zone is in force: local and UTC dates differ late or early in the day', () => {
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(tz);
    const late = new Date(2025, 2, 1, 23, 59);
    const early = new Date(2025, 2, 1, 0, 0);
    expect(late.toISOString().slice(0, 10) !== '2025-03-01' || early.toISOString().slice(0, 10) !== '2025-03-01').toBe(true);
  });

  it('formatLocalYmd and parseLocalYmd use the local calendar', () => {
    expect(formatLocalYmd(day(2025, 2, 1))).toBe('2025-03-01');
    expect(formatLocalYmd(new Date(2025, 2, 1, 23, 59))).toBe('2025-03-01');
    for (const text of ['2025-03-01', '2024-09-08', '2024-04-07', '2025-12-31']) {
      const d = parseLocalYmd(text)!;
      expect(formatLocalYmd(d)).toBe(text);
      expect(d.getMinutes()).toBe(0);
    }
    expect(parseLocalYmd('2025-03-01')!.getHours()).toBe(0);
    for (const bad of ['', '2025-03', '2025-00-10', '2025-03-00', 'x-01-01', '2025-03-aa', '0-1-1']) expect(parseLocalYmd(bad), bad).toBeNull();
  });

  it('three months ahead runs over a short month; the bounds are local midnights', () => {
    const cases: Array<[Date, string]> = [
      [new Date(2023, 10, 30, 15, 0), '2024-03-01'], // leap February
      [new Date(2024, 10, 30, 23, 59), '2025-03-02'],
      [new Date(2025, 0, 31, 0, 0), '2025-05-01'],
      [new Date(2025, 2, 1, 12, 0), '2025-06-01'],
    ];
    for (const [now, latest] of cases) {
      const pending = dueDateBounds('pending', null, now);
      expect(formatLocalYmd(pending.earliest!)).toBe(formatLocalYmd(now));
      expect(formatLocalYmd(pending.latest!)).toBe(latest);
      expect(pending.latest!.getHours()).toBe(0);
      expect(dueDateBounds('overdue', null, now)).toEqual({ earliest: null, latest: pending.earliest });
      expect(dueDateBounds('completed', 'not a date', now)).toEqual({ earliest: null, latest: pending.latest });
    }
    expect(formatLocalYmd(dueDateBounds('overdue', '2024-02-10', new Date(2025, 0, 1)).earliest!)).toBe('2024-02-10');
  });

  it('clamping drops dates outside the bounds; losing the only date drops quick and the chip', () => {
    const bounds = dueDateBounds('overdue', '2024-02-01', new Date(2025, 5, 1, 10));
    const only: DueDateFilter = { quick: 'custom', startDate: day(2024, 0, 15), endDate: null };
    expect(dueDateFilterLabel(only)).not.toBeNull();
    const clamped = clampDueDateFilter(only, bounds);
    expect(clamped).toEqual({ quick: null, startDate: null, endDate: null });
    expect(dueDateFilterLabel(clamped)).toBeNull();
    expect(isDueDateFilterActive(clamped)).toBe(false);

    const both: DueDateFilter = { quick: 'custom', startDate: day(2024, 0, 15), endDate: day(2024, 2, 1) };
    expect(clampDueDateFilter(both, bounds)).toEqual({ quick: 'custom', startDate: null, endDate: both.endDate });
    // The first day itself is allowed, at any hour; an untouched filter is the same object.
    const inside: DueDateFilter = { quick: 'custom', startDate: new Date(2024, 1, 1, 18), endDate: new Date(2025, 5, 1, 23) };
    expect(clampDueDateFilter(inside, bounds)).toBe(inside);
    expect(clampDueDateFilter({ ...inside, endDate: day(2025, 5, 2) }, bounds).endDate).toBeNull();
  });

  it('"Due Today" sends the local date at 23:59 and at 00:00; a custom range sends its own days', () => {
    const today: DueDateFilter = { quick: 'today', startDate: null, endDate: null };
    expect(dueDateFilterRange(today, new Date(2025, 2, 1, 23, 59))).toEqual({ fromDate: '2025-03-01', toDate: '2025-03-01' });
    expect(dueDateFilterRange(today, new Date(2025, 2, 2, 0, 0))).toEqual({ fromDate: '2025-03-02', toDate: '2025-03-02' });
    expect(dueDateFilterLabel(today)).toBe('Due Today');
    const custom: DueDateFilter = { quick: 'custom', startDate: parseLocalYmd('2025-03-01'), endDate: parseLocalYmd('2025-03-03') };
    expect(dueDateFilterRange(custom, new Date(2025, 6, 1))).toEqual({ fromDate: '2025-03-01', toDate: '2025-03-03' });
    expect(dueDateFilterRange({ quick: 'custom', startDate: null, endDate: null }, new Date())).toEqual({ fromDate: null, toDate: null });
  });

  it('labels and due lines: en-GB dates, a 12-hour clock, a bare due day stays that day', () => {
    const [mar, sep] = [month(2), month(8)];
    const cases: Array<[DueDateFilter, string | null]> = [
      [{ quick: 'custom', startDate: day(2025, 2, 1), endDate: day(2025, 2, 3) }, `1 ${mar} 2025 – 3 ${mar} 2025`],
      [{ quick: 'custom', startDate: day(2025, 2, 7), endDate: null }, `From 7 ${mar} 2025`],
      [{ quick: 'custom', startDate: null, endDate: day(2025, 8, 30) }, `Until 30 ${sep} 2025`],
      [{ quick: 'custom', startDate: null, endDate: null }, null],
    ];
    for (const [filter, label] of cases) expect(dueDateFilterLabel(filter)).toBe(label);

    expect(formatDueLine('2025-03-07', 'date_only')).toBe(`Due 7 ${mar} 2025`);
    expect(formatDueLine(day(2025, 2, 7).toISOString(), 'date_only')).toBe(`Due 7 ${mar} 2025`);
    expect(formatDueLine(day(2025, 2, 7).toISOString(), 'exact')).toBe(`Due 7 ${mar} 2025, 12:00 AM`);
    expect(formatDueLine('2025-03-07', undefined)).toBe(`Due 7 ${mar} 2025, 12:00 AM`);
    for (const absent of [undefined, null, '', 'soon']) expect(formatDueLine(absent, 'date_only')).toBe('No specific deadline');

    const times: Array<[number, number, string]> = [
      [0, 5, '12:05 AM'],
      [9, 5, '09:05 AM'],
      [12, 30, '12:30 PM'],
      [23, 59, '11:59 PM'],
    ];
    for (const [h, m, text] of times) expect(formatTimeText(new Date(2025, 2, 7, h, m))).toBe(text);
    expect(formatStamp(new Date(2025, 2, 7, 9, 5))).toBe(`7 ${mar} 2025, 09:05 AM`);
  });
});

describe.each([
  ['Europe/Berlin', '2024-05-11'],
  ['America/New_York', '2024-05-10'],
])('an organisation created at 2024-05-10T22:30:00Z, seen in %s', (tz, firstDay) => {
  inZone(tz);
  it(`starts the overdue and completed filters on ${firstDay}`, () => {
    for (const bucket of ['overdue', 'completed'] as const) {
      const { earliest } = dueDateBounds(bucket, '2024-05-10T22:30:00Z', new Date(2025, 0, 1));
      expect(formatLocalYmd(earliest!)).toBe(firstDay);
      expect([earliest!.getHours(), earliest!.getMinutes()]).toEqual([0, 0]);
    }
  });
});
