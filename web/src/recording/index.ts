// The recording feature's public face: what the frame and other features may use of it.
export { defaultRecordingTitle, MicPermissionError, type RecordingController } from './session/controller';
export {
  createScriptedRecorder,
  endRecordingForSignOut,
  notify,
  parkRecordingsLeftInReview,
  recordingController,
  recordingStatusSource,
  startRecordingFromAnywhere,
} from './session/recorder';
export { setSyncNotifier, startPendingSync } from './saving/pendingSync';
// The saves waiting on this device, as screens list and delete them.
export { deletePendingEntry, pendingEntryToRecording, usePendingSyncStore, type PendingSyncEntry } from '../server/pendingSyncQueue';
export { useRecordingStore, type RecordingState, type SaveFailure, type SessionAttachment } from './state/recordingStore';
export type { SaveJob, SaveJobResult } from './saving/saveJob';
export { UploadRecordingButton } from './import/UploadRecordingButton';
export { resetUpload } from './import/uploadFlow';
export { setUploadTimings } from './import/limits';
export { reviewWriteHold } from './saving/reviewFiles';
export { PendingSyncPill, SaveFailureDialog } from './saving/SaveNotices';
export { startRecordingBridge, sendRecordingCommand } from './floater/bridge';
export { FloaterWidget } from './floater/FloaterWidget';
export { watchMainMinimize } from './floater/minimizeWatcher';
export { minimizeMainToFloater, restoreMainWindow } from './windows/windows';
export { RecordingScreen } from './screen/RecordingScreen';
