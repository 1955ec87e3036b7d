// "/action-items": the action items of all of a user's recordings in three buckets, each with its
// own due-date filter, grouped by recording; chosen items are completed or reopened together.
// An organisation's administrator picks whose board to look at.
import { useQueryClient } from '@tanstack/react-query';
import { useMemo, useRef, useState } from 'react';
import { AlertCircle, CheckCircle, X } from 'react-feather';
import { useSearchParams } from 'react-router';

import { ACTION_ITEM_BUCKETS, completeActionItem, reopenActionItem, type ActionItemBucket } from '../server/actionItems';
import { useAuthStore } from '../server/authStore';
import { ScreenHeader } from '../ui/ScreenHeader';
import { Spinner } from '../ui/Spinner';
import { usePagingMarker } from '../ui/usePagingMarker';
import { BucketTabs } from './BucketTabs';
import {
  clampDueDateFilter,
  dueDateBounds,
  dueDateFilterLabel,
  dueDateFilterRange,
  EMPTY_FILTER,
  isDueDateFilterActive,
  type DueDateFilter,
  type DueDateFilterRange,
} from './dates';
import type { OrgMember } from './directory';
import { DueDateFilterDialog } from './DueDateFilterDialog';
import { MemberPicker } from './MemberPicker';
import { RecordingGroupCard, type ItemId } from './RecordingGroupCard';
import { BUCKET_WORDS, bucketFromParam, groupActionItemsByRecording, submissionErrorText, type ActionItemGroup } from './rules';
import { COUNT_KEY, LIST_KEY, useBucketCounts, useBucketList, useDirectory } from './useBoardData';

type Filters = Record<ActionItemBucket, DueDateFilter>;
const EMPTY_FILTERS: Filters = { pending: EMPTY_FILTER, overdue: EMPTY_FILTER, completed: EMPTY_FILTER };

/** What the user chose on the items shown; it belongs to one bucket, range and member (`scope`). */
interface Choice {
  scope: string;
  selection: Record<string, ItemId[]>;
  expanded: string[];
}
const freshChoice = (scope: string): Choice => ({ scope, selection: {}, expanded: [] });

const toggled = <T,>(list: T[], value: T) => (list.includes(value) ? list.filter((v) => v !== value) : [...list, value]);

function withoutKey<T>(record: Record<string, T>, key: string): Record<string, T> {
  const { [key]: _gone, ...rest } = record;
  return rest;
}

export function ActionItemsScreen() {
  const queryClient = useQueryClient();
  const [params] = useSearchParams();
  const paramBucket = bucketFromParam(params.get('bucket'));
  const [bucket, setBucket] = useState<ActionItemBucket>(paramBucket ?? 'pending');
  // A later valid bucket in the route (a link while the board is shown) switches the tab.
  const [seenParam, setSeenParam] = useState(paramBucket);
  if (paramBucket !== seenParam) {
    setSeenParam(paramBucket);
    if (paramBucket) setBucket(paramBucket);
  }

  const isAdmin = useAuthStore((s) => !!s.user?.is_enterprise_admin);
  const directory = useDirectory(isAdmin);
  const [chosenMember, setChosenMember] = useState<OrgMember['id'] | null>(null);
  const memberId = chosenMember ?? directory.members[0]?.id ?? null;

  const [filters, setFilters] = useState<Filters>(EMPTY_FILTERS);
  // Each creation time the directory reports (the first one included) clamps every bucket's filter,
  // before anything is asked with dates that the new bounds rule out.
  const { loaded: directoryLoaded, organizationCreatedAt } = directory;
  const [clampedFor, setClampedFor] = useState<string | null | undefined>(undefined);
  if (directoryLoaded && clampedFor !== organizationCreatedAt) {
    setClampedFor(organizationCreatedAt);
    const now = new Date();
    const next = { ...filters };
    for (const b of ACTION_ITEM_BUCKETS) next[b] = clampDueDateFilter(filters[b], dueDateBounds(b, organizationCreatedAt, now));
    if (ACTION_ITEM_BUCKETS.some((b) => next[b] !== filters[b])) setFilters(next);
  }

  // Worked out at every render, so "Due Today" follows the local date.
  const now = new Date();
  const ranges = Object.fromEntries(ACTION_ITEM_BUCKETS.map((b) => [b, dueDateFilterRange(filters[b], now)])) as Record<ActionItemBucket, DueDateFilterRange>;
  const range = ranges[bucket];
  const counts = useBucketCounts(ranges, memberId);
  const { list, items, fetchMore } = useBucketList(bucket, range, memberId);
  const groups = useMemo(() => groupActionItemsByRecording(items), [items]);

  const scope = JSON.stringify([bucket, range.fromDate, range.toDate, memberId]);
  const [choiceState, setChoice] = useState<Choice>(() => freshChoice(scope));
  const choice = choiceState.scope === scope ? choiceState : freshChoice(scope);
  const changeChoice = (change: (c: Choice) => Choice) => setChoice((prev) => change(prev.scope === scope ? prev : freshChoice(scope)));

  const [filterOpen, setFilterOpen] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const submittingNow = useRef(false);
  const [errorText, setErrorText] = useState<string | null>(null);

  const marker = useRef<HTMLDivElement>(null);
  usePagingMarker(marker, { hasMore: !!list.hasNextPage, fetching: list.isFetchingNextPage, fetchMore, rowCount: items.length });

  const filter = filters[bucket];
  const chip = dueDateFilterLabel(filter);
  const filterActive = isDueDateFilterActive(filter);
  const words = BUCKET_WORDS[bucket];
  const setShownFilter = (f: DueDateFilter) => setFilters((prev) => ({ ...prev, [bucket]: f }));

  async function submit(group: ActionItemGroup) {
    const chosen = choice.selection[group.recordingId] ?? [];
    const ids = group.items.flatMap((i) => (i.id !== undefined && chosen.includes(i.id) ? [i.id] : []));
    if (ids.length === 0 || submittingNow.current) return;
    submittingNow.current = true;
    setSubmitting(true);
    setErrorText(null);
    const call = bucket === 'completed' ? reopenActionItem : completeActionItem;
    const results = await Promise.allSettled(ids.map((id) => call(id)));
    submittingNow.current = false;
    setSubmitting(false);
    setErrorText(submissionErrorText(results.flatMap((r) => (r.status === 'rejected' ? [r.reason] : []))));
    const submittedIn = scope;
    setChoice((prev) => (prev.scope === submittedIn ? { ...prev, selection: withoutKey(prev.selection, group.recordingId) } : prev));
    void queryClient.invalidateQueries({ queryKey: [LIST_KEY] });
    void queryClient.invalidateQueries({ queryKey: [COUNT_KEY] });
  }

  let body;
  if (list.isPending) {
    body = (
      <div data-testid="board-loading" className="flex flex-col gap-3" aria-busy="true">
        {[0, 1, 2].map((i) => (
          <div key={i} className="flex animate-pulse flex-col gap-2 rounded-2xl border border-app-border bg-app-card p-4">
            <div className="h-4 w-2/3 rounded bg-app-hover" />
            <div className="h-3 w-1/3 rounded bg-app-hover" />
          </div>
        ))}
      </div>
    );
  } else if (list.isError && items.length === 0) {
    body = (
      <div className="flex flex-col items-center gap-2 p-10 text-center">
        <AlertCircle size={30} color="#FF6B6B" />
        <p className="font-semibold">Couldn&apos;t load action items</p>
        <p className="text-sm text-app-text-secondary">Something went wrong loading your action items.</p>
      </div>
    );
  } else if (groups.length === 0) {
    body = (
      <div className="flex flex-col items-center gap-2 p-10 text-center">
        <CheckCircle size={30} color="#9AA0A8" />
        <p className="font-semibold">{`No ${words.name} Action Items found`}</p>
        {filterActive && <p className="text-sm text-app-text-secondary">Nothing matches this date range. Try clearing the filter.</p>}
      </div>
    );
  } else {
    body = (
      <div className="flex flex-col gap-3">
        {groups.map((group) => (
          <RecordingGroupCard
            key={group.recordingId}
            group={group}
            bucket={bucket}
            expanded={choice.expanded.includes(group.recordingId)}
            onToggleExpanded={() => changeChoice((c) => ({ ...c, expanded: toggled(c.expanded, group.recordingId) }))}
            selectedIds={choice.selection[group.recordingId] ?? []}
            onToggleItem={(id) =>
              changeChoice((c) => ({ ...c, selection: { ...c.selection, [group.recordingId]: toggled(c.selection[group.recordingId] ?? [], id) } }))
            }
            onToggleSelectAll={() =>
              changeChoice((c) => {
                const all = group.items.flatMap((i) => (i.id === undefined ? [] : [i.id]));
                const selected = c.selection[group.recordingId] ?? [];
                const everyOne = all.every((id) => selected.includes(id));
                return { ...c, selection: { ...c.selection, [group.recordingId]: everyOne ? [] : all } };
              })
            }
            onSubmitSelection={() => void submit(group)}
            submitting={submitting}
          />
        ))}
      </div>
    );
  }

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
        {body}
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
