// Deleting the recording or only its audio, each behind its confirmation.
import { useState, type ReactNode } from 'react';
import { Trash2 } from 'react-feather';
import { useNavigate } from 'react-router';

import { errorMessage } from '../../server/errors';
import { deleteLocalFiles } from '../../server/localRecordingStorage';
import { deletePendingEntry } from '../../server/pendingSyncQueue';
import { deleteRecording, deleteRecordingAudio, invalidateRecordings } from '../../server/recordingsApi';
import type { RecordingRow } from '../../server/recordingTypes';
import { ConfirmDialog } from '../../ui/ConfirmDialog';

export function DeleteRecordingButton({ onPress }: { onPress: () => void }) {
  return (
    <button
      type="button"
      className="flex w-full items-center justify-center gap-2 rounded-xl border border-[#FECACA] bg-[#FEF2F2] py-3 font-medium text-[#EF4444]"
      onClick={onPress}
    >
      <Trash2 size={18} /> Delete Recording
    </button>
  );
}

const AUDIO_DELETE_MESSAGE = [
  'The audio file cannot be recovered after deletion.',
  'Your transcript, summary, action items, attachments and recording information will remain available.',
  'Refining the transcript re-processes the original audio, so this recording can no longer be refined once the audio is deleted.',
].join('\n\n');

/** The server let the audio go: a copy kept on this device goes with it (the transcript stays). */
export async function removeLocalAudioCopy(row: RecordingRow | undefined): Promise<void> {
  if (row?.file_location === 'local' && row.file_url) {
    await deleteLocalFiles({ audioPath: row.file_url }).catch((err) => console.error('[detail] could not remove the local audio file:', err));
  }
}

interface Args {
  id: string;
  row: RecordingRow | undefined;
  setError: (text: string | null) => void;
  refresh: () => void;
  onAudioGone: () => void;
}

export function useDeleteActions({ id, row, setError, refresh, onAudioGone }: Args) {
  const navigate = useNavigate();
  const [open, setOpen] = useState<'recording' | 'audio' | null>(null);
  const [deletingAudio, setDeletingAudio] = useState(false);
  const [deletedHere, setDeletedHere] = useState(false);

  const confirmDeleteRecording = async () => {
    try {
      if (row?.pending_sync === true) await deletePendingEntry(id);
      else await deleteRecording(id);
      invalidateRecordings();
      navigate('/history');
    } catch (err) {
      setOpen(null);
      setError(errorMessage(err, 'Could not delete the recording.'));
    }
  };

  const confirmDeleteAudio = async () => {
    setDeletingAudio(true);
    try {
      await deleteRecordingAudio(id);
      await removeLocalAudioCopy(row);
      setDeletedHere(true);
      setOpen(null);
      onAudioGone();
      refresh();
    } catch (err) {
      setOpen(null);
      setError(errorMessage(err, 'The audio file could not be deleted. Please try again.'));
    } finally {
      setDeletingAudio(false);
    }
  };

  let dialogs: ReactNode = null;
  if (open === 'recording') {
    dialogs = (
      <ConfirmDialog
        title="Delete Recording"
        message={`Are you sure you want to delete "${row?.file_name ?? ''}"? This action cannot be undone.`}
        confirmLabel="Delete"
        onCancel={() => setOpen(null)}
        onConfirm={() => void confirmDeleteRecording()}
      />
    );
  } else if (open === 'audio') {
    dialogs = deletingAudio ? (
      <ConfirmDialog title="Deleting Audio..." message="Please wait while we delete the audio file." confirmLabel="Delete Audio" onCancel={() => {}} onConfirm={() => {}} />
    ) : (
      <ConfirmDialog title="Delete Audio File?" message={AUDIO_DELETE_MESSAGE} confirmLabel="Delete Audio" onCancel={() => setOpen(null)} onConfirm={() => void confirmDeleteAudio()} />
    );
  }

  return {
    audioDeleted: deletedHere || row?.is_audio_file_deleted === true,
    deletingAudio,
    askDeleteRecording: () => setOpen('recording'),
    askDeleteAudio: () => setOpen('audio'),
    dialogs,
  };
}
