// The window moves around the floating widget: show and hide it, shrink the program to it, and
// bring the main window back from it. Failures are logged and leave the windows as they are.
import { AppWindow, getCurrentWindow } from '../../shell';

export const FLOATER_LABEL = 'floater';
export const MAIN_LABEL = 'main';

export function getFloaterWindow(): Promise<AppWindow | null> {
  return AppWindow.getByLabel(FLOATER_LABEL);
}

export async function showFloater(): Promise<void> {
  try {
    await (await getFloaterWindow())?.show();
  } catch (err) {
    console.error('[floater] show failed:', err);
  }
}

export async function hideFloater(): Promise<void> {
  try {
    await (await getFloaterWindow())?.hide();
  } catch (err) {
    console.error('[floater] hide failed:', err);
  }
}

/** After a discard: the floater goes only when the main window is in view (shown, not minimised),
 *  so the user is never left without either. */
export async function hideFloaterIfMainVisible(): Promise<void> {
  try {
    const main = new AppWindow(MAIN_LABEL);
    if ((await main.isVisible()) && !(await main.isMinimized())) await (await getFloaterWindow())?.hide();
  } catch (err) {
    console.error('[floater] hideFloaterIfMainVisible failed:', err);
  }
}

/** Shows the floater, and hides the main window only once the floater is on screen. */
export async function minimizeMainToFloater(): Promise<void> {
  try {
    const floater = await getFloaterWindow();
    if (!floater) {
      console.error('[floater] minimizeMainToFloater: floater window not found — leaving main window open');
      return;
    }
    await floater.show();
    await floater.setFocus();
    if (!(await floater.isVisible())) {
      console.error('[floater] minimizeMainToFloater: floater did not become visible — leaving main window open');
      return;
    }
  } catch (err) {
    console.error('[floater] minimizeMainToFloater: failed to show floater — leaving main window open:', err);
    return;
  }
  await getCurrentWindow().hide();
}

/** The floater's Maximize: the main window forward, the floater away. */
export async function restoreMainWindow(): Promise<void> {
  const main = new AppWindow(MAIN_LABEL);
  await main.unminimize();
  await main.show();
  await main.setFocus();
  await getCurrentWindow().hide();
}
