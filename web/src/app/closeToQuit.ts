// Every close request of the main window becomes the quit flow, so the program never keeps running
// with only the hidden floater left.
import { quitApp } from '../lib/quit';
import { getCurrentWindow } from '../shell';

let installed = false;
let unlisten: (() => void) | null = null;

export function installCloseHandler(): Promise<void> {
  if (installed) return Promise.resolve();
  installed = true;
  return getCurrentWindow()
    .onCloseRequested((event) => {
      event.preventDefault();
      void quitApp().catch((err) => console.error('[quit] quit failed:', err));
    })
    .then((off) => {
      unlisten = off;
    });
}

/** Test builds only: lets a test see the bare close request without the program quitting. */
export function removeCloseHandlerForTests(): void {
  unlisten?.();
  unlisten = null;
}
