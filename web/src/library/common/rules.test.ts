import { describe, expect, it } from 'vitest';

import type { RecordingRow } from '../../server/recordingTypes';
import {
  changedSpeakerNames,
  countLine,
  formatBytes,
  formatDuration,
  isOnOtherDevice,
  listedRows,
  matchesSearch,
  parseRowDate,
  relabelSegments,
  transcriptExportName,
  transcriptExportText,
} from './rules';

describe('figures', () => {
  it.each<[unknown, string]>([
    [0, '0 KB'],
    [-5, '0 KB'],
    [Number.NaN, '0 KB'],
    ['12', '0 KB'],
    [512, '512 B'],
    [1_536, '1.5 KB'],
    [52_428_800, '50 MB'],
    [53_687_091_200, '50 GB'],
    [5_368_709_120, '5.00 GB'],
    [5 * 1024 ** 4, '5120 GB'],
  ])('formatBytes(%s) = %s', (n, text) => expect(formatBytes(n)).toBe(text));

  it.each<[unknown, string]>([
    [5, '5s'],
    [59.4, '59s'],
    [59.6, '1m 00s'],
    [125, '2m 05s'],
    [undefined, '0s'],
  ])('formatDuration(%s) = %s', (s, text) => expect(formatDuration(s)).toBe(text));

  it.each<[number, boolean, number | undefined, number, string]>([
    [22, false, 45, 2, '47 recordings'],
    [1, false, undefined, 0, '1 recording'],
    [0, false, 1, 0, '1 recording'],
    [3, true, 45, 2, '3 recordings'],
  ])('count line: %d shown, searching %s, total %s, %d pending -> %s', (shown, searching, total, pending, text) =>
    expect(countLine(shown, searching, total, pending)).toBe(text),
  );

  it('a date-only created_at is that day here, not the day before west of Greenwich', () => {
    const d = parseRowDate('2026-03-01')!;
    expect([d.getFullYear(), d.getMonth(), d.getDate()]).toEqual([2026, 2, 1]);
    expect(parseRowDate('not a date')).toBeNull();
  });
});

describe('rows', () => {
  const local = (id: string, extra: Partial<RecordingRow> = {}): RecordingRow => ({ id, file_name: id, file_location: 'local', ...extra });

  it('other device: ios at once; desktop on windows only after its check said false; cloud never', () => {
    const none = new Map<string, boolean>();
    expect(isOnOtherDevice(local('a', { source: 'mobile', source_platform: 'iOS' }), none)).toBe(true);
    expect(isOnOtherDevice(local('b', { source: 'browser' }), none)).toBe(true);
    const desktop = local('c', { source: 'desktop', source_platform: 'windows' });
    expect(isOnOtherDevice(desktop, none)).toBe(false);
    expect(isOnOtherDevice(desktop, new Map([['c', false]]))).toBe(true);
    expect(isOnOtherDevice(local('d', { source_platform: 'ios' }), new Map([['d', true]]))).toBe(false);
    expect(isOnOtherDevice({ id: 'e', file_location: 'cloud', source_platform: 'ios' }, none)).toBe(false);
  });

  it('pending rows come first, minus those the server lists (ids compared as text)', () => {
    const server = [{ id: 5, file_name: 'five', file_location: 'cloud' }, local('x', { source_platform: 'android' })];
    const pending = [local('9', { pending_sync: true }), local('5', { pending_sync: true })];
    const { rows, pendingCount } = listedRows(server, pending, new Map());
    expect(rows.map((r) => [String(r.id), !!r.pending_sync, !!r.is_on_other_device])).toEqual([
      ['9', true, false],
      ['5', false, false],
      ['x', false, true],
    ]);
    expect(pendingCount).toBe(1);
  });

  it('search matches names and tags, lists and ";" text alike, ignoring case', () => {
    const row = (file_tags: RecordingRow['file_tags']): RecordingRow => ({ file_name: 'Weekly Sync', file_tags });
    expect(matchesSearch(row('alpha;Budget;;q3'), 'budget')).toBe(true);
    expect(matchesSearch(row(['Roadmap', '']), ' ROAD ')).toBe(true);
    expect(matchesSearch(row(undefined), 'weekly')).toBe(true);
    expect(matchesSearch(row('alpha;beta'), 'zzz')).toBe(false);
  });
});

describe('transcript export', () => {
  it('writes the header and one line per segment as m:ss', () => {
    const text = transcriptExportText('Team sync', undefined, [
      { speaker: 'Host', start: 65.9, text: 'Hello' },
      { text: 'Hello' },
      { speaker: '', start: 3725, text: 'late' },
    ]);
    expect(text).toBe('Recording: Team sync\nDate: \n\nHost [1:05]: Hello\n: Hello\n [62:05]: late\n');
  });

  it.each([
    ['Team sync: Q3/Q4', 'Transcript_Team_sync__Q3_Q4.txt'],
    [undefined, 'Transcript_recording.txt'],
    ['Ünïcode', 'Transcript__n_code.txt'],
  ])('%s -> %s', (name, file) => expect(transcriptExportName(name)).toBe(file));
});

describe('speaker renaming', () => {
  it('hands over only names that changed, as typed', () => {
    expect(changedSpeakerNames(['A', 'B', 'C', 'D'], { A: '  Ann ', B: '   ', C: 'C', D: ' D ' })).toEqual({ A: '  Ann ' });
  });

  it('relabels all at once, so a swap works, for objects and tuples', () => {
    const swap = { A: 'B', B: 'A' };
    expect(relabelSegments([{ speaker: 'A', text: '1' }, { speaker: 'B', text: '2' }, { text: '3' }], swap)).toEqual([
      { speaker: 'B', text: '1' },
      { speaker: 'A', text: '2' },
      { text: '3' },
    ]);
    expect(relabelSegments([[0, 1, 'A', 'x'], [1, 2, 'C', 'y']], swap)).toEqual([[0, 1, 'B', 'x'], [1, 2, 'C', 'y']]);
  });
});
