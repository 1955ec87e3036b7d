// The notification-area icon of the main window: Show, the floating widget's toggle and Quit.
import { quitApp, toggleFloater } from '../lib/quit';
import { app, getCurrentWindow, Menu, TrayIcon, type TrayIconEvent } from '../shell';

let started = false;

function showMain(): void {
  const main = getCurrentWindow();
  main
    .show()
    .then(() => main.setFocus())
    .catch(() => {});
}

/** Only a released left click acts; the other button opens the menu. */
export function isLeftClick(e: TrayIconEvent): boolean {
  return e.type === 'Click' && e.button === 'Left' && e.buttonState === 'Up';
}

export async function setupTray(): Promise<void> {
  // Set before the first step: a set-up that failed is not tried again while the page lives.
  if (started) return;
  started = true;
  const menu = await Menu.new({
    items: [
      { id: 'show', text: 'Show', action: showMain },
      {
        id: 'toggle-floater',
        text: 'Show/hide floating widget',
        action: () => void toggleFloater().catch((err) => console.error('[tray] toggling the floating widget failed:', err)),
      },
      { id: 'quit', text: 'Quit', action: () => void quitApp().catch((err) => console.error('[tray] quit failed:', err)) },
    ],
  });
  const icon = await app.defaultWindowIcon().catch(() => null);
  await TrayIcon.new({
    icon: icon ?? null,
    menu,
    showMenuOnLeftClick: false,
    action: (e) => {
      if (isLeftClick(e)) showMain();
    },
  });
}
