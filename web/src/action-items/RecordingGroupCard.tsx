// One recording's action items on the board: a header that expands and collapses them, the rows
// with their checkboxes, and the button that completes or reopens the chosen ones.
import type { KeyboardEvent } from 'react';
import { Check, ChevronDown, ChevronUp } from 'react-feather';
import { Link } from 'react-router';

import { MarkdownLiteText } from '../library';
import type { ActionItem, ActionItemBucket } from '../server/actionItems';
import { Spinner } from '../ui/Spinner';
import { formatDueLine, stampOf } from './dates';
import { BUCKET_WORDS, type ActionItemGroup } from './rules';

export type ItemId = string | number;

export interface RecordingGroupCardProps {
  group: ActionItemGroup;
  bucket: ActionItemBucket;
  expanded: boolean;
  onToggleExpanded: () => void;
  selectedIds: ItemId[];
  onToggleItem: (id: ItemId) => void;
  onToggleSelectAll: () => void;
  onSubmitSelection: () => void;
  submitting: boolean;
}

const activates = (e: KeyboardEvent) => e.key === 'Enter' || e.key === ' ';

export function RecordingGroupCard(props: RecordingGroupCardProps) {
  const { group, bucket, expanded, onToggleExpanded, selectedIds, onToggleItem, onToggleSelectAll, onSubmitSelection, submitting } = props;
  const words = BUCKET_WORDS[bucket];
  const n = group.items.length;
  const m = group.items.filter((i) => i.id !== undefined && selectedIds.includes(i.id)).length;
  const allSelected = m === n;
  const known = !group.recordingId.startsWith('unknown-');

  const selectAll = () => {
    if (!submitting) onToggleSelectAll();
  };
  const submitText = submitting ? words.busy : m > 0 ? `${words.submit} (${m})` : words.submit;
  const submitLabel = m > 0 ? `${words.verb} ${m} action item${m === 1 ? '' : 's'}` : `Select action items to ${words.verb}`;

  return (
    <section data-testid="recording-group" data-id={group.recordingId} className="rounded-2xl border border-app-border bg-app-card">
      <div
        role="button"
        tabIndex={0}
        aria-expanded={expanded}
        aria-label={`${group.title}, ${n} ${words.name.toLowerCase()} action items`}
        onClick={onToggleExpanded}
        onKeyDown={(e) => {
          if (e.target === e.currentTarget && activates(e)) {
            e.preventDefault();
            onToggleExpanded();
          }
        }}
        className="flex cursor-pointer items-start gap-3 p-4"
      >
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          {known ? (
            <Link
              to={`/recordings/${encodeURIComponent(group.recordingId)}`}
              onClick={(e) => e.stopPropagation()}
              className="line-clamp-2 font-semibold text-app-text hover:underline"
            >
              {group.title}
            </Link>
          ) : (
            <span className="line-clamp-2 font-semibold text-app-text">{group.title}</span>
          )}
          <span className="text-xs text-app-text-secondary">{stampOf(group.createdAt, 'Date unavailable')}</span>
          {!expanded && <span className="text-xs text-app-text-secondary">{`${n} ${words.name}`}</span>}
        </div>
        {expanded && n > 1 && (
          <span
            role="button"
            tabIndex={0}
            aria-disabled={submitting}
            aria-label={allSelected ? `Clear all ${n} selected action items` : `Select all ${n} action items`}
            onClick={(e) => {
              e.stopPropagation();
              selectAll();
            }}
            onKeyDown={(e) => {
              if (!activates(e)) return;
              e.preventDefault();
              e.stopPropagation();
              selectAll();
            }}
            className={'rounded-full border border-app-border px-3 py-1 text-xs font-semibold ' + (submitting ? 'opacity-40' : 'hover:bg-app-hover')}
          >
            {allSelected ? 'Clear All' : 'Select All'}
          </span>
        )}
        {expanded ? <ChevronUp size={20} /> : <ChevronDown size={20} />}
      </div>
      {expanded && (
        <div className="flex flex-col gap-2 border-t border-app-border p-4">
          <ul className="flex flex-col gap-3">
            {group.items.map((item, i) => (
              <ActionItemRow
                key={item.id === undefined ? `i${i}` : String(item.id)}
                item={item}
                bucket={bucket}
                selected={item.id !== undefined && selectedIds.includes(item.id)}
                disabled={submitting}
                onToggle={() => item.id !== undefined && onToggleItem(item.id)}
              />
            ))}
          </ul>
          <button
            type="button"
            disabled={m === 0 || submitting}
            aria-label={submitLabel}
            onClick={onSubmitSelection}
            className="mt-2 flex items-center justify-center gap-2 rounded-full bg-app-primary px-5 py-2 font-semibold text-white hover:bg-app-primary-dark disabled:opacity-40"
          >
            {submitting && <Spinner size={16} />}
            {submitText}
          </button>
        </div>
      )}
    </section>
  );
}

export interface ActionItemRowProps {
  item: ActionItem;
  bucket: ActionItemBucket;
  selected: boolean;
  disabled: boolean;
  onToggle: () => void;
}

export function ActionItemRow({ item, bucket, selected, disabled, onToggle }: ActionItemRowProps) {
  const text = typeof item.action_item_text === 'string' ? item.action_item_text : '';
  const reopenedBy = typeof item.reopened_by_email === 'string' && item.reopened_by_email !== '' ? ` by ${item.reopened_by_email}` : '';
  return (
    <li data-testid="action-item-row" data-id={String(item.id)} className="flex items-start gap-3">
      <button
        type="button"
        aria-pressed={selected}
        aria-label={text}
        disabled={disabled || item.id === undefined}
        onClick={onToggle}
        className={
          'mt-0.5 flex h-5 w-5 shrink-0 items-center justify-center rounded border-2 disabled:opacity-50 ' +
          (selected ? 'border-app-primary bg-app-primary' : 'border-app-border bg-white')
        }
      >
        {selected && <Check size={14} color="white" strokeWidth={3} />}
      </button>
      <div className="flex min-w-0 flex-1 flex-col gap-1 text-sm">
        <MarkdownLiteText text={text} />
        <span className={'text-xs ' + (bucket === 'overdue' ? 'font-bold text-app-primary' : 'text-app-text-secondary')}>
          {formatDueLine(item.due_at, item.deadline_specificity)}
        </span>
        {bucket === 'completed' && (
          <span className="text-xs text-app-text-secondary">
            {`Completed ${stampOf(item.completed_at, '—')}${item.completed_late === true ? ' · late' : ''}`}
          </span>
        )}
        {bucket !== 'completed' && item.reopened_at !== undefined && item.reopened_at !== null && item.reopened_at !== '' && (
          <span className="text-xs text-app-text-secondary">{`Reopened ${stampOf(item.reopened_at, '—')}${reopenedBy}`}</span>
        )}
      </div>
    </li>
  );
}
