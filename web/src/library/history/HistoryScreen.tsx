// "My Recordings": every recording of the user, saves waiting to sync first, paged in on scroll,
// searchable, each row opening the detail screen, the quick view or a delete confirmation.
import { useInfiniteQuery, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Mic, Search } from 'react-feather';
import { useNavigate } from 'react-router';

import { deletePendingEntry, pendingEntryToRecording, startRecordingFromAnywhere, usePendingSyncStore } from '../../recording';
import { useAuthStore } from '../../server/authStore';
import { errorMessage } from '../../server/errors';
import { recordingDeviceLabel } from '../../server/recordingLabels';
import { deleteRecording, getStats, invalidateRecordings, listRecordings } from '../../server/recordingsApi';
import type { RecordingRow } from '../../server/recordingTypes';
import { getRecordingPolicy, usesPlatformStorage } from '../../server/storagePreference';
import { AlertDialog } from '../../ui/AlertDialog';
import { ConfirmDialog } from '../../ui/ConfirmDialog';
import { ScreenHeader } from '../../ui/ScreenHeader';
import { Spinner } from '../../ui/Spinner';
import { usePagingMarker } from '../../ui/usePagingMarker';
import { countLine, listedRows, matchesSearch } from '../common/rules';
import { RecordingQuickView } from '../quickview/RecordingQuickView';
import type { RecordingSection } from '../widgets/RecordingRowMenu';
import { ShareDialog } from '../share/ShareDialog';
import { RowCard } from './RowCard';
import { StorageMeter } from './StorageMeter';
import { useLocalAvailability } from './useLocalAvailability';

export const PAGE_SIZE = 20;
const MARKER_MARGIN_PX = 200;
const recordingPath = (id: unknown) => `/recordings/${encodeURIComponent(String(id))}`;

function usePlatformMeter() {
  const queryClient = useQueryClient();
  const policy = useQuery({ queryKey: ['recording-policy'], queryFn: () => getRecordingPolicy() });
  const applies = usesPlatformStorage(policy.data);
  const stats = useQuery({ queryKey: ['stats'], queryFn: getStats, enabled: applies });
  useEffect(() => {
    if (!applies) return;
    const onFocus = () => void queryClient.invalidateQueries({ queryKey: ['stats'] });
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [applies, queryClient]);
  return applies ? stats.data : undefined;
}

export function HistoryScreen() {
  const navigate = useNavigate();
  const [search, setSearch] = useState('');
  const [shareTarget, setShareTarget] = useState<RecordingRow | null>(null);
  const [quickView, setQuickView] = useState<{ recordingId: string; section: RecordingSection } | null>(null);
  const [deleteTarget, setDeleteTarget] = useState<RecordingRow | null>(null);
  const [otherDevice, setOtherDevice] = useState<RecordingRow | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const marker = useRef<HTMLDivElement>(null);
  const entries = usePendingSyncStore((st) => st.entries);
  const stats = usePlatformMeter();

  useEffect(() => {
    useAuthStore
      .getState()
      .refreshUser()
      .catch(() => {});
  }, []);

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

  function open(row: RecordingRow) {
    if (row.is_on_other_device) setOtherDevice(row);
    else navigate(recordingPath(row.id));
  }
  function openSection(row: RecordingRow, section: RecordingSection) {
    if (row.pending_sync) navigate(`${recordingPath(row.id)}?section=${section}`);
    else setQuickView({ recordingId: String(row.id), section });
  }
  async function confirmDelete(row: RecordingRow) {
    setDeleteTarget(null);
    try {
      if (row.pending_sync) {
        await deletePendingEntry(String(row.id));
      } else {
        await deleteRecording(row.id as string | number);
        invalidateRecordings();
      }
    } catch (err) {
      setDeleteError(errorMessage(err, 'Could not delete the recording.'));
    }
  }

  let body;
  if (list.isPending) {
    body = (
      <div className="flex justify-center p-10">
        <Spinner size={28} />
      </div>
    );
  } else if (rows.length === 0 && list.isError) {
    body = <p className="p-6 text-center text-app-text-secondary">Could not load recordings.</p>;
  } else if (shown.length === 0 && searching) {
    body = (
      <div className="flex flex-col items-center gap-2 p-10 text-center">
        <Search size={32} className="text-app-text-secondary" />
        <p className="font-semibold">No results found</p>
        <p className="text-app-text-secondary">Try adjusting your search</p>
      </div>
    );
  } else if (shown.length === 0) {
    body = (
      <div className="flex flex-col items-center gap-2 p-10 text-center">
        <Mic size={32} className="text-app-primary" />
        <p className="font-semibold">No recordings yet</p>
        <p className="text-app-text-secondary">Start recording your first meeting</p>
        <button type="button" className="mt-2 rounded-full bg-app-primary px-6 py-2 font-semibold text-white" onClick={() => void startRecordingFromAnywhere(navigate).catch(() => {})}>
          Start Recording
        </button>
      </div>
    );
  } else {
    body = (
      <>
        {list.isError && <p className="mb-2 text-sm text-app-primary-dark">Couldn&apos;t reach your account — showing recordings saved on this device.</p>}
        <ul className="flex flex-col gap-3" data-testid="recording-list">
          {shown.map((row) => (
            <RowCard
              key={`${row.pending_sync ? 'p' : 's'}:${String(row.id)}`}
              row={row}
              onOpen={() => open(row)}
              onSection={(s) => openSection(row, s)}
              onDelete={() => setDeleteTarget(row)}
              onShare={() => setShareTarget(row)}
            />
          ))}
        </ul>
      </>
    );
  }

  return (
    <div className="-m-6 flex min-h-full flex-col">
      <ScreenHeader title="My Recordings" size={28} onBack={() => navigate('/')} />
      <div className="flex flex-col gap-3 p-6">
        <input
          type="search"
          placeholder="Search recordings"
          aria-label="Search recordings"
          className="rounded-lg border border-app-border bg-app-card px-3 py-2"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <div className="flex items-center justify-between text-sm text-app-text-secondary">
          {!list.isPending && <span data-testid="count-line">{countLine(shown.length, searching, total, pendingCount)}</span>}
          <StorageMeter stats={stats} />
        </div>
        {deleteError && <p className="text-sm text-app-primary-dark" data-testid="delete-error">{deleteError}</p>}
        {body}
        <div ref={marker} data-testid="page-marker" className="h-px" />
        {isFetchingNextPage && <p className="text-center text-sm text-app-text-secondary">Loading more…</p>}
      </div>

      {shareTarget && <ShareDialog recording={shareTarget} audioDeleted={shareTarget.is_audio_file_deleted === true} onClose={() => setShareTarget(null)} />}
      {quickView && (
        <RecordingQuickView
          recordingId={quickView.recordingId}
          initialSection={quickView.section}
          onClose={() => setQuickView(null)}
          onOpenFull={() => navigate(recordingPath(quickView.recordingId))}
        />
      )}
      {deleteTarget && (
        <ConfirmDialog
          title="Delete Recording"
          message={`Are you sure you want to delete "${deleteTarget.file_name ?? ''}"? This action cannot be undone.`}
          confirmLabel="Delete"
          onCancel={() => setDeleteTarget(null)}
          onConfirm={() => void confirmDelete(deleteTarget)}
        />
      )}
      {otherDevice && (
        <AlertDialog
          type="info"
          title="Saved on another device"
          message={`"${otherDevice.file_name ?? ''}" was saved locally on another device (${recordingDeviceLabel(otherDevice.source, otherDevice.source_platform)}). Open it on that device to play it or read its transcript.`}
          onClose={() => setOtherDevice(null)}
          buttons={[{ label: 'OK', style: 'primary', onClick: () => setOtherDevice(null) }]}
        />
      )}
    </div>
  );
}
