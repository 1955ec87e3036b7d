// The board's server data: the member directory (administrators only), the three counts and the
// shown bucket's list, each under the query keys the board and its refreshes share.
import { useInfiniteQuery, useQueries, useQuery } from '@tanstack/react-query';
import { useCallback, useMemo } from 'react';

import { ACTION_ITEM_BUCKETS, listActionItems, nextPage, type ActionItemBucket } from '../server/actionItems';
import type { DueDateFilterRange } from './dates';
import { getOrganizationMembers, type OrgMember } from './directory';
import { sortMembers } from './rules';

export const LIST_KEY = 'action-items-list';
export const COUNT_KEY = 'action-item-count';
const PAGE_SIZE = 50;

type MemberId = OrgMember['id'] | null;

const userIdsOf = (memberId: MemberId) => (memberId === null ? undefined : [String(memberId)]);
const orUndefined = (v: string | null) => v ?? undefined;

export function useDirectory(isAdmin: boolean) {
  const directory = useQuery({ queryKey: ['organization-directory'], queryFn: getOrganizationMembers, enabled: isAdmin });
  const data = isAdmin ? directory.data : undefined;
  const members = useMemo(() => sortMembers(data?.members ?? []), [data]);
  return { loaded: data !== undefined, members, organizationCreatedAt: data?.organizationCreatedAt ?? null };
}

/** Known counts per bucket, each with that bucket's own date range. */
export function useBucketCounts(ranges: Record<ActionItemBucket, DueDateFilterRange>, memberId: MemberId) {
  const results = useQueries({
    queries: ACTION_ITEM_BUCKETS.map((bucket) => {
      const { fromDate, toDate } = ranges[bucket];
      return {
        queryKey: [COUNT_KEY, bucket, memberId, fromDate, toDate],
        queryFn: async () => {
          const page = await listActionItems({ bucket, page: 1, limit: 1, fromDate: orUndefined(fromDate), toDate: orUndefined(toDate), userIds: userIdsOf(memberId) });
          return page.pagination.total_items;
        },
      };
    }),
  });
  const counts: Partial<Record<ActionItemBucket, number>> = {};
  ACTION_ITEM_BUCKETS.forEach((bucket, i) => {
    const n = results[i].data;
    if (typeof n === 'number' && Number.isFinite(n)) counts[bucket] = n;
  });
  return counts;
}

export function useBucketList(bucket: ActionItemBucket, { fromDate, toDate }: DueDateFilterRange, memberId: MemberId) {
  const list = useInfiniteQuery({
    queryKey: [LIST_KEY, bucket, fromDate, toDate, memberId],
    initialPageParam: 1,
    queryFn: ({ pageParam }) =>
      listActionItems({ bucket, page: pageParam, limit: PAGE_SIZE, fromDate: orUndefined(fromDate), toDate: orUndefined(toDate), userIds: userIdsOf(memberId) }),
    getNextPageParam: (last) => nextPage(last.pagination),
  });
  const items = useMemo(() => list.data?.pages.flatMap((p) => p.items) ?? [], [list.data]);
  const { fetchNextPage } = list;
  // A call while a page is on its way joins it rather than starting it again.
  const fetchMore = useCallback(() => fetchNextPage({ cancelRefetch: false }), [fetchNextPage]);
  return { list, items, fetchMore };
}
