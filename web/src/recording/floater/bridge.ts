// The recorder runs in the main window only. It publishes its status and duration to the other
// windows as "recording://state" and takes their button presses as "recording://command".
import { quitApp } from '../../lib/quit';
import { AppWindow, emit, listen } from '../../shell';
import { recordingController } from '../session/recorder';
import { useRecordingStore, type RecordingStatus } from '../state/recordingStore';
import { MAIN_LABEL } from '../windows/windows';

export type RecordingCommand = 'start' | 'pause' | 'resume' | 'stop' | 'discard' | 'quit';

export interface RecordingStatePayload {
  status: RecordingStatus;
  durationSeconds: number;
}

export interface RecordingCommandPayload {
  action: RecordingCommand;
}

/** The windows whose commands the main window takes. */
const COMMAND_SOURCES = new Set([MAIN_LABEL, 'floater']);

export function sendRecordingCommand(action: RecordingCommand): Promise<void> {
  return emit('recording://command', { action } satisfies RecordingCommandPayload);
}

async function showMainWindow(): Promise<void> {
  const main = new AppWindow(MAIN_LABEL);
  if ((await main.isVisible()) && !(await main.isMinimized())) return;
  await main.unminimize();
  await main.show();
  await main.setFocus();
}

function goHome(): void {
  window.location.hash = '/';
}

/** Resolves once a background save has handed the session over (or given it back to review): until
 *  then the route guard keeps the main window on the recording screen, and a move Home is undone. */
function saveHandedOver(): Promise<RecordingStatus> {
  const settled = (s: RecordingStatus) => s !== 'stopping' && s !== 'finalizing';
  const now = useRecordingStore.getState().status;
  if (settled(now)) return Promise.resolve(now);
  return new Promise((resolve) => {
    const stop = useRecordingStore.subscribe(({ status }) => {
      if (!settled(status)) return;
      stop();
      resolve(status);
    });
  });
}

/** What the main window does with each command; any other action is ignored. */
export async function runRecordingCommand(action: unknown): Promise<void> {
  const ctrl = recordingController;
  switch (action) {
    case 'start':
      // This web engine grants the microphone only to a page on screen: a start asked for while
      // the main window is minimised or hidden would wait until the user brought it back.
      await showMainWindow().catch((err) => console.error('[floater] could not show the main window for a start:', err));
      // The route guard brings the main window to the recording screen once the status moves.
      return ctrl.start();
    case 'pause':
      return ctrl.pause();
    case 'resume':
      return ctrl.resume();
    case 'stop':
      await ctrl.stopAndAutoSave();
      // A save that failed before the recording was kept leaves it in review, with its error.
      if ((await saveHandedOver()) === 'idle') goHome();
      return;
    case 'discard':
      await ctrl.discard();
      return goHome();
    case 'quit':
      return quitApp();
    default:
      console.warn('[floater] unknown recording command ignored:', action);
  }
}

let installed = false;
const uninstall: (() => void)[] = [];

/** Once per window at start-up. */
export async function startRecordingBridge(label: string): Promise<void> {
  if (installed) return;
  installed = true;
  if (label === MAIN_LABEL) {
    uninstall.push(
      // Only a change the floater shows is sent: the store also changes with every level reading
      // and transcript result, and each message is a call through the host to both windows.
      useRecordingStore.subscribe(({ status, durationSeconds }, was) => {
        if (status === was.status && durationSeconds === was.durationSeconds) return;
        void emit('recording://state', { status, durationSeconds } satisfies RecordingStatePayload).catch(() => {});
      }),
    );
    const off = await listen<Partial<RecordingCommandPayload> | null>('recording://command', (e) => {
      if (!COMMAND_SOURCES.has(e.source)) return;
      runRecordingCommand(e.payload?.action).catch((err) => console.error('[floater] recording command failed:', err));
    });
    uninstall.push(off);
    return;
  }
  const off = await listen<Partial<RecordingStatePayload> | null>('recording://state', (e) => {
    if (e.source !== MAIN_LABEL) return;
    const { status, durationSeconds } = e.payload ?? {};
    if (typeof status !== 'string' || typeof durationSeconds !== 'number') return;
    useRecordingStore.setState({ status, durationSeconds });
  });
  uninstall.push(off);
}

/** For tests: removes what was installed; the next call installs again. */
export function resetRecordingBridgeForTests(): void {
  for (const off of uninstall.splice(0)) off();
  installed = false;
}
