// The notification-area icon of the main window: Show, the floating widget's toggle and Quit.
import { quitApp, toggleFloater } from './quit';

let started = false;

export async function setupTray(): Promise<void> {
  if (started) return;
  started = true;
  void quitApp;
  void toggleFloater;
  throw new Error('the tray is not available in this build');
}
