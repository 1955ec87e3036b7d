// Dates of the board: due-date filters, their bounds and chip, and the texts on rows and groups.
// Every calendar date here is a local one: a bare "YYYY-MM-DD" is that day at local midnight, and
// days go out as the local date, never the UTC one (east of Greenwich late in the evening, or west
// of it early in the morning, the two differ).
import type { ActionItemBucket } from '../server/actionItems';

export type QuickFilter = 'today' | 'custom';

export interface DueDateFilter {
  quick: QuickFilter | null;
  startDate: Date | null;
  endDate: Date | null;
}

export const EMPTY_FILTER: DueDateFilter = { quick: null, startDate: null, endDate: null };

export interface DueDateBounds {
  earliest: Date | null;
  latest: Date | null;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** The local calendar date of `d` as YYYY-MM-DD. */
export function formatLocalYmd(d: Date): string {
  return `${String(d.getFullYear()).padStart(4, '0')}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** "YYYY-MM-DD" as that day's local midnight; null when a part is missing, zero or not a number. */
export function parseLocalYmd(text: string): Date | null {
  const [y, m, d] = text.split('-').map((p) => (p === undefined || p.trim() === '' ? NaN : Number(p)));
  if (!y || !m || !d) return null;
  const out = new Date(2000, 0, 1);
  out.setFullYear(y, m - 1, d);
  out.setHours(0, 0, 0, 0);
  return out;
}

const BARE_DAY = /^\d{4}-\d{2}-\d{2}$/;

/** A server date text as a Date: a bare day is local midnight; missing or unparsable is null. */
export function parseDateText(value: unknown): Date | null {
  if (typeof value !== 'string' || value.trim() === '') return null;
  const text = value.trim();
  if (BARE_DAY.test(text)) return parseLocalYmd(text);
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function startOfLocalDay(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

/** `day` with its month number raised by `months`; a day the target month lacks runs over. */
export function addMonthsOverflowing(day: Date, months: number): Date {
  return new Date(day.getFullYear(), day.getMonth() + months, day.getDate());
}

/** The dates a bucket's filter may use, from the organisation's creation time and now. */
export function dueDateBounds(bucket: ActionItemBucket, organizationCreatedAt: string | null, now: Date): DueDateBounds {
  const today = startOfLocalDay(now);
  const created = parseDateText(organizationCreatedAt);
  const founded = created ? startOfLocalDay(created) : null;
  switch (bucket) {
    case 'pending':
      return { earliest: today, latest: addMonthsOverflowing(today, 3) };
    case 'overdue':
      return { earliest: founded, latest: today };
    case 'completed':
      return { earliest: founded, latest: addMonthsOverflowing(today, 3) };
  }
}

function outside(date: Date, { earliest, latest }: DueDateBounds): boolean {
  const day = startOfLocalDay(date).getTime();
  return (earliest !== null && day < earliest.getTime()) || (latest !== null && day > latest.getTime());
}

/** The filter without the dates that fall outside the bounds (the same object when none does). */
export function clampDueDateFilter(filter: DueDateFilter, bounds: DueDateBounds): DueDateFilter {
  const startDate = filter.startDate && outside(filter.startDate, bounds) ? null : filter.startDate;
  const endDate = filter.endDate && outside(filter.endDate, bounds) ? null : filter.endDate;
  if (startDate === filter.startDate && endDate === filter.endDate) return filter;
  return { quick: startDate || endDate ? filter.quick : null, startDate, endDate };
}

export function isDueDateFilterActive(filter: DueDateFilter): boolean {
  if (filter.quick === 'custom') return filter.startDate !== null || filter.endDate !== null;
  return filter.quick !== null || filter.startDate !== null || filter.endDate !== null;
}

export interface DueDateFilterRange {
  fromDate: string | null;
  toDate: string | null;
}

/** The days a filter sends; "Due Today" is today's local date as of `now`. */
export function dueDateFilterRange(filter: DueDateFilter, now: Date): DueDateFilterRange {
  if (filter.quick === 'today') {
    const today = formatLocalYmd(now);
    return { fromDate: today, toDate: today };
  }
  return {
    fromDate: filter.startDate ? formatLocalYmd(filter.startDate) : null,
    toDate: filter.endDate ? formatLocalYmd(filter.endDate) : null,
  };
}

/** "7 Mar 2025" in the local time zone. */
export function formatDateText(d: Date): string {
  return d.toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });
}

/** "09:05 AM": a 12-hour clock with two-digit hours. */
export function formatTimeText(d: Date): string {
  const h = d.getHours();
  return `${pad2(h % 12 || 12)}:${pad2(d.getMinutes())} ${h < 12 ? 'AM' : 'PM'}`;
}

export function formatStamp(d: Date): string {
  return `${formatDateText(d)}, ${formatTimeText(d)}`;
}

/** The filter chip's text, or null when the filter shows no chip. */
export function dueDateFilterLabel(filter: DueDateFilter): string | null {
  if (filter.quick === 'today') return 'Due Today';
  const { startDate, endDate } = filter;
  if (startDate && endDate) return `${formatDateText(startDate)} – ${formatDateText(endDate)}`;
  if (startDate) return `From ${formatDateText(startDate)}`;
  if (endDate) return `Until ${formatDateText(endDate)}`;
  return null;
}

export function formatDueLine(dueAt: unknown, deadlineSpecificity: unknown): string {
  const due = parseDateText(dueAt);
  if (!due) return 'No specific deadline';
  return `Due ${deadlineSpecificity === 'date_only' ? formatDateText(due) : formatStamp(due)}`;
}

/** `formatStamp` of a server date text, or `absent` when it is missing or unparsable. */
export function stampOf(value: unknown, absent: string): string {
  const d = parseDateText(value);
  return d ? formatStamp(d) : absent;
}
