// What a screen shows of saves that are not finished: the pill with the number of recordings
// waiting on this device (nothing when none wait) and the dialog for a background save that failed.
import { UploadCloud } from 'react-feather';

import { usePendingSyncStore } from '../../server/pendingSyncQueue';
import { AlertDialog } from '../../ui/AlertDialog';
import { useRecordingStore } from '../state/recordingStore';

const plural = (n: number) => (n === 1 ? 'recording' : 'recordings');

export function pendingSyncLabel(count: number, syncing: boolean): string {
  return syncing ? `Syncing ${count} ${plural(count)}…` : `${count} ${plural(count)} waiting to sync`;
}

export function PendingSyncPill() {
  const count = usePendingSyncStore((s) => s.entries.length);
  const syncing = usePendingSyncStore((s) => s.syncing);
  if (count === 0) return null;
  return (
    <span
      data-testid="pending-sync-pill"
      title="Saved on this device while offline. They'll be added to your account automatically once you're connected."
      className="inline-flex items-center gap-1 rounded-full bg-amber-100 px-3 py-1 text-xs font-semibold text-amber-800"
    >
      <UploadCloud size={14} />
      {pendingSyncLabel(count, syncing)}
    </span>
  );
}

export function SaveFailureDialog() {
  const failure = useRecordingStore((s) => s.saveFailure);
  if (!failure) return null;
  const clear = () => useRecordingStore.getState().setSaveFailure(null);
  return (
    <AlertDialog
      type="error"
      title="Couldn't Save Recording"
      message={`"${failure.recordingName}" could not be saved. ${failure.message}`}
      buttons={[{ label: 'OK', style: 'primary', onClick: clear }]}
      onClose={clear}
    />
  );
}
