// What the app's two windows show, read from the X server, for checks that cannot go through the
// driver: the driver's session ends when the pages' web process does (the engine ends an
// automation session whose page's process goes), so after the host has brought the pages back
// only their pixels tell what they show.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { sleep, waitFor, xWindows } from './harness.mjs';

/** The window's pixels as the X server has them (0xAARRGGBB), `inset` pixels in from its edges. */
function pixels(desktop, window, inset = 0) {
  const file = path.join(desktop.root, 'shot.xwd');
  const r = desktop.run('xwd', ['-silent', '-id', window.id, '-out', file]);
  assert.equal(r.status, 0, r.stderr);
  const xwd = fs.readFileSync(file);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine, colours] = [0, 4, 5, 7, 11, 12, 19].map((i) => xwd.readUInt32BE(i * 4));
  assert.equal(bitsPerPixel, 32);
  const start = headerSize + colours * 12;
  const out = [];
  for (let y = inset; y < height - inset; y++) {
    for (let x = inset; x < width - inset; x++) {
      const at = start + y * bytesPerLine + x * 4;
      out.push(byteOrder === 0 ? xwd.readUInt32LE(at) : xwd.readUInt32BE(at));
    }
  }
  return out;
}

/** Whether two looks of one window agree, each colour within `tolerance` (alpha aside). */
export const alike = (a, b, tolerance) =>
  a.length === b.length && a.every((p, i) => [0, 8, 16].every((s) => Math.abs(((p >>> s) & 0xff) - ((b[i] >>> s) & 0xff)) <= tolerance));

/**
 * Both windows on show: the floater beside main (not over it) and the pointer where it hovers
 * nothing. Answers { look(), same(a, b), steady(), windows }: a look is both windows' pixels.
 * The floater is see-through around and (slightly) behind its panel, and what shows there is
 * what was painted before, which differs once its page was painted over the start screen: it is
 * read 12 pixels in and within 6 per colour.
 */
export async function bothWindows(app, desktop, main) {
  await app.eval('main', async () => {
    await window.__TEST_SHELL__.invoke('plugin:window|set_position', { label: 'floater', x: 20, y: 20 });
    await window.__TEST_SHELL__.invoke('plugin:window|show', { label: 'floater' });
  });
  const floater = await waitFor(() => xWindows(desktop).find((w) => w.title === 'VevurIviru' && w.width < 300 && w.height > 20), { what: 'the floater' });
  desktop.run('xdotool', ['mousemove', '--window', main.id, '950', '650']);
  const windows = [
    { window: main, inset: 0, tolerance: 0 },
    { window: floater, inset: 12, tolerance: 6 },
  ];
  const look = () => windows.map((w) => pixels(desktop, w.window, w.inset));
  const same = (a, b) => a.every((one, i) => alike(one, b[i], windows[i].tolerance));
  /** The look once two of them 300 ms apart agree. */
  const steady = () =>
    waitFor(
      async () => {
        const a = look();
        await sleep(300);
        return same(a, look()) && a;
      },
      { what: 'the windows to hold still' },
    );
  return { look, same, steady, windows };
}
