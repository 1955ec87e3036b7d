// "/action-items": the action items of all of a user's recordings in three buckets, each with its
// own due-date filter, grouped by recording; chosen items are completed or reopened together.
// An organisation's administrator picks whose board to look at.
import { useMemo, useRef, useState } from 'react';
import { X } from 'react-feather';

import { ACTION_ITEM_BUCKETS, type ActionItemBucket } from '../server/actionItems';
import { useAuthStore } from '../server/authStore';
import { ScreenHeader } from '../ui/ScreenHeader';
import { Spinner } from '../ui/Spinner';
import { usePagingMarker } from '../ui/usePagingMarker';
import { BoardBody } from './BoardBody';
import { BucketTabs } from './BucketTabs';
import { dueDateFilterLabel, dueDateFilterRange, EMPTY_FILTER, isDueDateFilterActive, type DueDateFilter, type DueDateFilterRange } from './dates';
import type { OrgMember } from './directory';
import { DueDateFilterDialog } from './DueDateFilterDialog';
import { MemberPicker } from './MemberPicker';
import { BUCKET_WORDS, groupActionItemsByRecording } from './rules';
import { useBucketCounts, useBucketList, useDirectory } from './useBoardData';
import { useChoice } from './useChoice';
import { useDueDateFilters } from './useDueDateFilters';
import { useRouteBucket } from './useRouteBucket';
import { useSubmitSelection } from './useSubmitSelection';

export function ActionItemsScreen() {
  const [bucket, setBucket] = useRouteBucket();

  const isAdmin = useAuthStore((s) => !!s.user?.is_enterprise_admin);
  const directory = useDirectory(isAdmin);
  const [chosenMember, setChosenMember] = useState<OrgMember['id'] | null>(null);
  const memberId = chosenMember ?? directory.members[0]?.id ?? null;

  const { loaded: directoryLoaded, organizationCreatedAt } = directory;
  const [filters, setFilters] = useDueDateFilters(directoryLoaded, organizationCreatedAt);

  // Worked out at every render, so "Due Today" follows the local date.
  const now = new Date();
  const ranges = Object.fromEntries(ACTION_ITEM_BUCKETS.map((b) => [b, dueDateFilterRange(filters[b], now)])) as Record<ActionItemBucket, DueDateFilterRange>;
  const range = ranges[bucket];
  const counts = useBucketCounts(ranges, memberId);
  const { list, items, fetchMore } = useBucketList(bucket, range, memberId);
  const groups = useMemo(() => groupActionItemsByRecording(items), [items]);

  const scope = JSON.stringify([bucket, range.fromDate, range.toDate, memberId]);
  const { choice, setChoice, changeChoice } = useChoice(scope);

  const [filterOpen, setFilterOpen] = useState(false);
  const { submit, submitting, errorText } = useSubmitSelection(bucket, scope, choice, setChoice);

  const marker = useRef<HTMLDivElement>(null);
  usePagingMarker(marker, { hasMore: !!list.hasNextPage, fetching: list.isFetchingNextPage, fetchMore, rowCount: items.length });

  const filter = filters[bucket];
  const chip = dueDateFilterLabel(filter);
  const filterActive = isDueDateFilterActive(filter);
  const words = BUCKET_WORDS[bucket];
  const setShownFilter = (f: DueDateFilter) => setFilters((prev) => ({ ...prev, [bucket]: f }));

  return (
    <div className="-m-6 flex min-h-full flex-col">
      <ScreenHeader title="Action Items" />
      <div className="mx-auto flex w-full max-w-[48rem] flex-col gap-4 p-6">
        {isAdmin && directory.members.length > 0 && (
          <MemberPicker members={directory.members} selectedUserId={memberId} onSelect={(id) => setChosenMember(id)} />
        )}
        <BucketTabs value={bucket} onChange={setBucket} filterActive={filterActive} onOpenFilter={() => setFilterOpen(true)} counts={counts} />
        {chip && (
          <button
            type="button"
            aria-label={`Clear filter ${chip}`}
            onClick={() => setShownFilter(EMPTY_FILTER)}
            className="flex items-center gap-2 self-start rounded-full bg-[#FFEEEE] px-3 py-1 text-sm text-app-primary-dark"
          >
            {chip}
            <X size={14} />
          </button>
        )}
        {errorText && (
          <p role="alert" className="text-sm text-app-primary-dark">
            {errorText}
          </p>
        )}
        <BoardBody
          loading={list.isPending}
          failed={list.isError}
          itemCount={items.length}
          groups={groups}
          bucket={bucket}
          bucketName={words.name}
          filterActive={filterActive}
          choice={choice}
          changeChoice={changeChoice}
          submitting={submitting}
          onSubmit={(group) => void submit(group)}
        />
        <div ref={marker} data-testid="page-marker" style={{ height: 16 }} />
        {list.isFetchingNextPage && (
          <div className="flex justify-center">
            <Spinner size={22} />
          </div>
        )}
      </div>
      {filterOpen && (
        <DueDateFilterDialog
          bucket={bucket}
          organizationCreatedAt={organizationCreatedAt}
          value={filter}
          onClose={() => setFilterOpen(false)}
          onApply={setShownFilter}
          onClear={() => setShownFilter(EMPTY_FILTER)}
        />
      )}
    </div>
  );
}
