// The recording feature's public face: what the frame and other features may use of it.
export { defaultRecordingTitle, MicPermissionError, type RecordingController } from './controller';
export {
  endRecordingForSignOut,
  notify,
  parkRecordingsLeftInReview,
  recordingController,
  recordingStatusSource,
  startRecordingFromAnywhere,
} from './recorder';
export { setSyncNotifier, startPendingSync } from './pendingSync';
export {
  deletePendingEntry,
  discardRecording,
  pendingEntryToRecording,
  saveRecording,
  syncPendingRecordings,
  usePendingSyncStore,
  type PendingSyncEntry,
} from './saving';
export { useRecordingStore, type RecordingState, type SaveFailure, type SessionAttachment } from './recordingStore';
export type { SaveJob, SaveJobResult } from './recorderDeps';
export { PendingSyncPill, SaveFailureDialog } from './SaveNotices';
