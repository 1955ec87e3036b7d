// The board's rules without a screen: the buckets' words, choosing a bucket from the route,
// grouping items by recording, due-date order, member names and the submission's error text.
import { ACTION_ITEM_BUCKETS, type ActionItem, type ActionItemBucket } from '../server/actionItems';
import { errorMessage } from '../server/errors';
import { parseDateText } from './dates';
import type { OrgMember } from './directory';

export interface BucketWords {
  /** The tab's label. */
  tab: string;
  /** The bucket's name in the empty text, the collapsed count and the group's label. */
  name: string;
  submit: string;
  busy: string;
  /** The action in accessibility labels. */
  verb: string;
}

export const BUCKET_WORDS: Record<ActionItemBucket, BucketWords> = {
  pending: { tab: 'Pending', name: 'Pending', submit: 'Mark as Complete', busy: 'Marking complete…', verb: 'mark as complete' },
  overdue: { tab: 'Overdue', name: 'Overdue', submit: 'Mark as Complete', busy: 'Marking complete…', verb: 'mark as complete' },
  completed: { tab: 'Complete', name: 'Completed', submit: 'Reopen', busy: 'Reopening…', verb: 'reopen' },
};

/** The bucket a route parameter names, or null for anything else. */
export function bucketFromParam(value: string | null | undefined): ActionItemBucket | null {
  return (ACTION_ITEM_BUCKETS as readonly string[]).includes(value ?? '') ? (value as ActionItemBucket) : null;
}

export interface ActionItemGroup {
  recordingId: string;
  title: string;
  createdAt: string | null;
  items: ActionItem[];
}

const hasValue = (v: unknown) => v !== undefined && v !== null && v !== '';

/** Both due dates absent or unparsable: equal; an absent one goes last; else the earlier first. */
export function compareByDueDate(a: ActionItem, b: ActionItem): number {
  const x = parseDateText(a.due_at);
  const y = parseDateText(b.due_at);
  if (!x && !y) return 0;
  if (!x) return 1;
  if (!y) return -1;
  return x.getTime() - y.getTime();
}

/** Groups in the order their first items arrive; inside each, items by due date (stable). */
export function groupActionItemsByRecording(items: ActionItem[]): ActionItemGroup[] {
  const groups = new Map<string, ActionItemGroup>();
  for (const item of items) {
    const key = hasValue(item.recording_id) ? String(item.recording_id) : `unknown-${String(item.id)}`;
    const createdAt = typeof item.created_at === 'string' && item.created_at !== '' ? item.created_at : null;
    const group = groups.get(key);
    if (!group) {
      const title = typeof item.recording_title === 'string' ? item.recording_title.trim() : '';
      groups.set(key, { recordingId: key, title: title || 'Untitled recording', createdAt, items: [item] });
      continue;
    }
    group.items.push(item);
    if (createdAt && (group.createdAt === null || group.createdAt > createdAt)) group.createdAt = createdAt;
  }
  const out = [...groups.values()];
  for (const g of out) g.items.sort(compareByDueDate);
  return out;
}

/** The name a member is shown by: the name, else the e-mail's local part, else "Unnamed user". */
export function memberDisplayName(member: OrgMember): string {
  const name = typeof member.name === 'string' ? member.name.trim() : '';
  if (name) return name;
  const email = typeof member.email === 'string' ? member.email.trim() : '';
  if (email) return email.split('@')[0];
  return 'Unnamed user';
}

const POSIX_VARIANT = /-u-va-posix\b/i;

/**
 * Members by display name in the locale's order, ignoring case and accents. A C or POSIX
 * environment gives the POSIX collation, which orders by code point (every capital before "a")
 * whatever the sensitivity; its language's own order is used instead.
 */
export function sortMembers(members: OrgMember[], locale?: string): OrgMember[] {
  const resolved = new Intl.Collator(locale).resolvedOptions().locale;
  const collator = new Intl.Collator(resolved.replace(POSIX_VARIANT, ''), { sensitivity: 'base' });
  return [...members].sort((a, b) => collator.compare(memberDisplayName(a), memberDisplayName(b)));
}

/** The text of a submission in which `failures` calls failed (none: null). */
export function submissionErrorText(failures: unknown[]): string | null {
  if (failures.length === 0) return null;
  return errorMessage(failures[0], `${failures.length} item(s) could not be updated.`);
}
