// The three bucket tabs with their counts, and the round button that opens the due-date filter.
import { Filter } from 'react-feather';

import { ACTION_ITEM_BUCKETS, type ActionItemBucket } from '../server/actionItems';
import { BUCKET_WORDS } from './rules';

export interface BucketTabsProps {
  value: ActionItemBucket;
  onChange: (bucket: ActionItemBucket) => void;
  filterActive: boolean;
  onOpenFilter: () => void;
  /** Known counts only; a bucket whose count is pending or failed is missing. */
  counts: Partial<Record<ActionItemBucket, number>>;
}

export function BucketTabs({ value, onChange, filterActive, onOpenFilter, counts }: BucketTabsProps) {
  return (
    <div className="flex items-center gap-2">
      {ACTION_ITEM_BUCKETS.map((bucket) => {
        const shown = bucket === value;
        const count = counts[bucket];
        const label = `${BUCKET_WORDS[bucket].tab} action items` + (count === undefined ? '' : `, ${count}`);
        return (
          <button
            key={bucket}
            type="button"
            aria-pressed={shown}
            aria-label={label}
            onClick={() => onChange(bucket)}
            className={
              'flex items-center gap-2 rounded-full px-4 py-2 text-sm ' +
              (shown ? 'bg-app-primary font-bold text-white' : 'border border-app-border bg-app-card text-app-text hover:bg-app-hover')
            }
          >
            {BUCKET_WORDS[bucket].tab}
            {count !== undefined && (
              <span data-testid={`count-${bucket}`} className={'rounded-full px-2 text-xs ' + (shown ? 'bg-white/25' : 'bg-app-hover')}>
                {count}
              </span>
            )}
          </button>
        );
      })}
      <button
        type="button"
        aria-pressed={filterActive}
        aria-label={`Filter ${BUCKET_WORDS[value].tab} action items by due date`}
        onClick={onOpenFilter}
        className={
          'relative ml-auto flex h-10 w-10 items-center justify-center rounded-full border border-app-border ' +
          (filterActive ? 'bg-[#FFEEEE]' : 'bg-app-card hover:bg-app-hover')
        }
      >
        <Filter size={18} color={filterActive ? '#FF6B6B' : '#3F4247'} />
        {filterActive && <span className="absolute right-1 top-1 h-2 w-2 rounded-full bg-app-primary" />}
      </button>
    </div>
  );
}
