// The recording feature's public face: what the frame and other features may use of it.
export { defaultRecordingTitle, MicPermissionError, type RecordingController } from './controller';
export {
  createScriptedRecorder,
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
export { UploadRecordingButton } from './import/UploadRecordingButton';
export { resetUpload } from './import/uploadFlow';
export { setUploadTimings } from './import/limits';
export { reviewWriteHold } from './reviewFiles';
export { PendingSyncPill, SaveFailureDialog } from './SaveNotices';
export { startRecordingBridge, sendRecordingCommand } from './floater/bridge';
export { FloaterWidget } from './floater/FloaterWidget';
export { watchMainMinimize } from './floater/minimizeWatcher';
export { minimizeMainToFloater, restoreMainWindow } from './floater/windows';
export { RecordingScreen } from './screen/RecordingScreen';
