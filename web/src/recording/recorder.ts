// The one recorder of the main window, created when the page loads.
import { RecordingController } from './controller';
import { defaultRecorderDeps } from './recorderWiring';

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
