// The one recorder of the main window, created when the page loads, and what the frame plugs in
// (the status the guards and the quit flow read).
import type { RecordingStatusSource } from '../../lib/recordingStatus';
import { ScriptedEngine } from '../audio/scriptedEngine';
import { parkLeftReviews } from '../saving/reviewFiles';
import { useRecordingStore } from '../state/recordingStore';
import { defaultRecordingTitle, RecordingController } from './controller';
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

/** The recorder's status, for the frame's guards and the quit flow. */
export const recordingStatusSource: RecordingStatusSource = {
  getStatus: () => useRecordingStore.getState().status,
  subscribe: (listener) => useRecordingStore.subscribe(listener),
};

/** At sign-out: a running recording ends and one in review is saved for its owner; then the
 *  shown session is forgotten. Not awaited by the sign-out. */
export function endRecordingForSignOut(): void {
  void recordingController
    .endForSignOut()
    .then(() => recordingController.flushPendingSaves())
    .catch((err) => console.error('[recording] ending the recording at sign-out failed:', err))
    .finally(() => {
      if (useRecordingStore.getState().status === 'idle') useRecordingStore.getState().reset();
    });
}

/** Before a sync run for `userId`: recordings an earlier run left in review are parked. */
export function parkRecordingsLeftInReview(userId: string): Promise<number> {
  const live = recordingController.inspect().sessionId;
  return parkLeftReviews(userId, (start) => defaultRecordingTitle(start), live);
}

/** Test builds' benchmark: a second controller over the real wiring, fed by a scripted engine. */
export function createScriptedRecorder(): { controller: RecordingController; engine: ScriptedEngine } {
  const engine = new ScriptedEngine();
  return { controller: new RecordingController(defaultRecorderDeps(), engine), engine };
}
