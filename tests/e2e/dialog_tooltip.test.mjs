// A tooltip on screen when a modal file chooser opens over the recording screen: the real GTK
// chooser under a window manager without a compositor, where a tooltip that outlives the dialog
// stays on screen as a black box.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { pageOf, waitFor, xWindows } from './harness.mjs';
import { signInWithSession, standInSession, useWorld } from './session.mjs';

/** Mapped override-redirect windows at the top of the display (tooltips, menus), by id. */
function overrideRedirectWindows(desktop) {
  const out = desktop.run('xwininfo', ['-root', '-children']).stdout ?? '';
  const ids = [...out.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((m) => m[1]);
  return ids.filter((id) => {
    const info = desktop.run('xwininfo', ['-id', id]).stdout ?? '';
    return /Override Redirect State: yes/.test(info) && /Map State: IsViewable/.test(info);
  });
}

describe('a tooltip and a modal file chooser', () => {
  const world = useWorld({ windowManager: true, pulse: { micHz: 440, speakerHz: null } });
  let desktop;
  let app;
  let page;

  before(async () => {
    ({ desktop, app } = world);
    page = pageOf(app);
    await signInWithSession(app, await standInSession(world.server, 'tooltip@example.com', { name: 'Tip', tandc: true }));
    await page.go('#/');
    await page.press('Start Recording');
    await page.waitForHash('#/recording');
    await waitFor(() => app.eval('main', () => window.__TEST_RECORDER__.store.getState().status === 'recording'), { what: 'recording' });
  });

  test('the Stop tooltip showing when the photo chooser opens is gone once the chooser is closed', async () => {
    const main = xWindows(desktop).find((w) => w.title === 'VevurIviru' && w.width >= 600);
    const before = new Set(overrideRedirectWindows(desktop));
    const stop = await app.eval('main', () => {
      const r = document.querySelector('button[title="Stop"]').getBoundingClientRect();
      return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
    });
    desktop.run('xdotool', ['mousemove', '--window', main.id, String(stop[0]), String(stop[1])]);
    const tooltip = await waitFor(() => overrideRedirectWindows(desktop).find((id) => !before.has(id)), { what: 'the Stop tooltip', timeout: 15000 });
    assert.ok(tooltip);

    const windowsBefore = new Set(xWindows(desktop).map((w) => w.id));
    await page.press('Capture Photo');
    const chooser = await waitFor(() => xWindows(desktop).find((w) => !windowsBefore.has(w.id) && w.title === 'Open File'), { what: 'the file chooser' });
    desktop.run('xdotool', ['windowactivate', '--sync', chooser.id]);
    desktop.run('xdotool', ['key', 'Escape']);
    await waitFor(() => !xWindows(desktop).some((w) => w.id === chooser.id && w.title === 'Open File'), { what: 'the chooser closed' });
    // The page's photo call has its answer (none) once the chooser is gone.
    await page.find('//button[normalize-space()="Capture Photo"]');

    assert.deepEqual(overrideRedirectWindows(desktop).filter((id) => !before.has(id)), []);
    assert.equal(await app.eval('main', () => window.__TEST_RECORDER__.store.getState().sessionAttachments.length), 0);

    // Tooltips still work after the dialog: away from the button and back, the tooltip shows again.
    desktop.run('xdotool', ['mousemove', '--window', main.id, '5', '5']);
    desktop.run('xdotool', ['mousemove', '--window', main.id, String(stop[0]), String(stop[1])]);
    await waitFor(() => overrideRedirectWindows(desktop).find((id) => !before.has(id)), { what: 'the Stop tooltip again', timeout: 15000 });
  });
});
