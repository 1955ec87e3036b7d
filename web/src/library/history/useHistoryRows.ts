// The history list's rows: the server's pages (the next one asked for as the marker under the list
// comes near), the saves waiting to sync and what is kept on this device, filtered by the search.
import { useInfiniteQuery } from '@tanstack/react-query';
import { useCallback, useMemo, type RefObject } from 'react';

import { pendingEntryToRecording, usePendingSyncStore } from '../../recording';
import { listRecordings } from '../../server/recordingsApi';
import { usePagingMarker } from '../../ui/usePagingMarker';
import { listedRows, matchesSearch } from '../common/rules';
import { useLocalAvailability } from './useLocalAvailability';

export const PAGE_SIZE = 20;
const MARKER_MARGIN_PX = 200;

export function useHistoryRows(search: string, marker: RefObject<HTMLDivElement | null>) {
  const entries = usePendingSyncStore((st) => st.entries);
  const list = useInfiniteQuery({
    queryKey: ['recordings'],
    initialPageParam: 1,
    queryFn: ({ pageParam }) => listRecordings(pageParam, PAGE_SIZE),
    getNextPageParam: (last) => (last?.pagination?.has_next ? last.pagination.current_page + 1 : undefined),
  });
  const serverRows = useMemo(() => list.data?.pages.flatMap((p) => (Array.isArray(p?.items) ? p.items : [])) ?? [], [list.data]);
  const availability = useLocalAvailability(serverRows);
  const pendingRows = useMemo(() => entries.map(pendingEntryToRecording), [entries]);
  const { rows, pendingCount } = useMemo(() => listedRows(serverRows, pendingRows, availability), [serverRows, pendingRows, availability]);
  const searching = search.trim() !== '';
  const shown = searching ? rows.filter((r) => matchesSearch(r, search)) : rows;
  const total = list.data?.pages.at(-1)?.pagination?.total_items;

  const { hasNextPage, isFetchingNextPage, fetchNextPage } = list;
  // A call while a page is on its way joins it rather than starting it again.
  const fetchMore = useCallback(() => fetchNextPage({ cancelRefetch: false }), [fetchNextPage]);
  usePagingMarker(marker, { hasMore: hasNextPage && !searching, fetching: isFetchingNextPage, fetchMore, rowCount: serverRows.length, marginPx: MARKER_MARGIN_PX });
  return { list, rows, pendingCount, searching, shown, total };
}
