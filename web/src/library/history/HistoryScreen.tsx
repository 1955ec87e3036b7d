// "My Recordings": every recording of the user, saves waiting to sync first, paged in on scroll,
// searchable, each row opening the detail screen, the quick view or a delete confirmation.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';

import { startRecordingFromAnywhere } from '../../recording';
import { useAuthStore } from '../../server/authStore';
import { recordingDeviceLabel } from '../../server/recordingLabels';
import { getStats } from '../../server/recordingsApi';
import type { RecordingRow } from '../../server/recordingTypes';
import { getRecordingPolicy, usesPlatformStorage } from '../../server/storagePreference';
import { AlertDialog } from '../../ui/AlertDialog';
import { ConfirmDialog } from '../../ui/ConfirmDialog';
import { ScreenHeader } from '../../ui/ScreenHeader';
import { countLine } from '../common/rules';
import { RecordingQuickView } from '../quickview/RecordingQuickView';
import type { RecordingSection } from '../widgets/RecordingRowMenu';
import { ShareDialog } from '../share/ShareDialog';
import { HistoryBody } from './HistoryBody';
import { StorageMeter } from './StorageMeter';
import { useDeleteRecording } from './useDeleteRecording';
import { useHistoryRows } from './useHistoryRows';

export { PAGE_SIZE } from './useHistoryRows';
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
  const [otherDevice, setOtherDevice] = useState<RecordingRow | null>(null);
  const { deleteTarget, setDeleteTarget, deleteError, confirmDelete } = useDeleteRecording();
  const marker = useRef<HTMLDivElement>(null);
  const stats = usePlatformMeter();

  useEffect(() => {
    useAuthStore
      .getState()
      .refreshUser()
      .catch(() => {});
  }, []);

  const { list, rows, pendingCount, searching, shown, total } = useHistoryRows(search, marker);

  function open(row: RecordingRow) {
    if (row.is_on_other_device) setOtherDevice(row);
    else navigate(recordingPath(row.id));
  }
  function openSection(row: RecordingRow, section: RecordingSection) {
    if (row.pending_sync) navigate(`${recordingPath(row.id)}?section=${section}`);
    else setQuickView({ recordingId: String(row.id), section });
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
        <HistoryBody
          loading={list.isPending}
          failed={list.isError}
          rowCount={rows.length}
          shown={shown}
          searching={searching}
          onStart={() => void startRecordingFromAnywhere(navigate).catch(() => {})}
          onOpen={open}
          onSection={openSection}
          onDelete={setDeleteTarget}
          onShare={setShareTarget}
        />
        <div ref={marker} data-testid="page-marker" className="h-px" />
        {list.isFetchingNextPage && <p className="text-center text-sm text-app-text-secondary">Loading more…</p>}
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
