// The program's quit flow, run by the main window's close request, the tray's "Quit" and the
// floater's quit command: save what is running (waiting at most 30 s), then exit with code 0.
import { AppWindow, process } from '../shell';
import { getRecordingStatus } from './recordingStatus';

export const EXIT_SAVE_TIMEOUT_MS = 30_000;

type SaveForExit = () => Promise<unknown>;

// The frame registers the recorder's save-for-exit here at start-up; until then there is nothing
// to save.
let saveForExit: SaveForExit = async () => {};

export function registerSaveForExit(fn: SaveForExit): void {
  saveForExit = fn;
}

function ignore(): void {}

async function waitForExitSave(timeoutMs: number): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, timeoutMs);
  });
  const save = Promise.resolve()
    .then(() => saveForExit())
    .catch((err) => console.error('[recording] save for exit failed:', err));
  try {
    await Promise.race([save, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

export async function quitApp({ timeoutMs = EXIT_SAVE_TIMEOUT_MS } = {}): Promise<void> {
  if (getRecordingStatus() !== 'idle') {
    const main = await AppWindow.getByLabel('main').catch(() => null);
    await main
      ?.unminimize()
      .then(() => main.show())
      .then(() => main.setFocus())
      .catch(ignore);
    const floater = await AppWindow.getByLabel('floater').catch(() => null);
    await floater?.hide().catch(ignore);
  }
  await waitForExitSave(timeoutMs);
  await process.exit(0);
}

/** Hides the floating widget when it is visible, else shows and focuses it. */
export async function toggleFloater(): Promise<void> {
  const floater = await AppWindow.getByLabel('floater');
  if (!floater) return;
  if (await floater.isVisible()) {
    await floater.hide();
  } else {
    await floater.show();
    await floater.setFocus();
  }
}
