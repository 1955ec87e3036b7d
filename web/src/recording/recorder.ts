// The one recorder of the main window, created when the page loads, and what joins it to the
// frame: the status the guards and the quit flow read, the exit save, and sign-out.
import { useAuthStore } from '../account/authStore';
import { registerSaveForExit } from '../app/quit';
import { connectRecordingStatus } from '../app/recordingStatus';
import { RecordingController } from './controller';
import { defaultRecorderDeps } from './recorderWiring';
import { useRecordingStore } from './recordingStore';

export const recordingController = new RecordingController(defaultRecorderDeps());

/** Opens the recording screen, then starts a session (Home, the bottom navigation, the empty history). */
export function startRecordingFromAnywhere(navigate: (to: string) => void): Promise<void> {
  navigate('/recording');
  return recordingController.start();
}

/** A desktop notification; a failure is logged and otherwise ignored. */
export function notify(title: string, body: string): void {
  recordingController.notify(title, body);
}

let installed = false;

/** Every window: the store's status for the frame and its reset at sign-out; main also the exit save. */
export function installRecorder(label: string): void {
  if (installed) return;
  installed = true;
  connectRecordingStatus({
    getStatus: () => useRecordingStore.getState().status,
    subscribe: (listener) => useRecordingStore.subscribe(listener),
  });
  useAuthStore.getState().addLogoutListener(() => useRecordingStore.getState().reset());
  if (label === 'main') registerSaveForExit(() => recordingController.saveForExit());
}
