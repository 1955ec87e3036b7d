// Takes the README's screenshots from the X server: the real executable on its own desktop (openbox,
// no compositor) against the stand-in server, at the main window's default size. Needs the test
// build (`VEVURIVIRU_APP`, as for the end-to-end tests).
//   cd tests/e2e && VEVURIVIRU_APP=$PWD/../../build/test/vevuriviru node tools/screens.mjs [out-dir]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { PNG } from 'pngjs';

import { seedUser } from '../../../devserver/routes/account.mjs';
import { seedActionItems, seedRecordings } from '../../../devserver/routes/seed.mjs';
import { pageOf, waitFor, wavFile, xWindows } from '../harness.mjs';
import { signInOnLoginScreen, startWorld } from '../session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.resolve(process.argv[2] ?? path.join(here, '../../../docs/screens'));
const EMAIL = 'screens@example.com';

fs.mkdirSync(out, { recursive: true });
const world = {};
await startWorld(
  {
    windowManager: true,
    pulse: { micHz: 440, speakerHz: null },
    prepare({ server }) {
      seedUser(server.ctx, EMAIL, { name: 'Alex Morgan', tandc: true });
      seedRecordings(server.ctx, EMAIL, 12);
      seedActionItems(server.ctx, EMAIL, { pending: 3, overdue: 1, completed: 2 });
    },
  },
  world,
);
const { desktop, app } = world;
const page = pageOf(app);
const floater = pageOf(app, 'floater');

const windowOf = (pick) => waitFor(() => xWindows(desktop).find(pick), { what: 'the window on the display' });
const mainWindow = () => windowOf((w) => w.title === 'VevurIviru' && w.width >= 600);
/** The window's pixels as the X server has them, to `name`.png. */
function shoot(window, name) {
  const raw = path.join(desktop.root, `${name}.xwd`);
  const xwd = desktop.run('xwd', ['-silent', '-id', window.id, '-out', raw]);
  if (xwd.status !== 0) throw new Error(`xwd: ${xwd.stderr}`);
  const file = path.join(out, `${name}.png`);
  fs.writeFileSync(file, PNG.sync.write(pngOfXwd(fs.readFileSync(raw))));
  console.log(`${file} (${window.width}×${window.height})`);
}

/** A true-colour XWD dump (what xwd writes for a 24-bit screen) as pngjs's RGBA image. */
function pngOfXwd(buf) {
  const field = (i) => buf.readUInt32BE(i * 4);
  const [headerSize, format, width, height, byteOrder, bitsPerPixel, bytesPerLine] = [0, 2, 4, 5, 7, 11, 12].map(field);
  const [redMask, greenMask, blueMask, colours] = [14, 15, 16, 19].map(field);
  if (format !== 2 || bitsPerPixel !== 32) throw new Error(`xwd: format ${format}, ${bitsPerPixel} bits per pixel`);
  const shift = (mask) => 31 - Math.clz32(mask & -mask);
  const [rs, gs, bs] = [redMask, greenMask, blueMask].map(shift);
  const data = headerSize + colours * 12;
  const png = new PNG({ width, height });
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = data + y * bytesPerLine + x * 4;
      const v = byteOrder === 0 ? buf.readUInt32LE(at) : buf.readUInt32BE(at);
      const o = (y * width + x) * 4;
      png.data[o] = (v & redMask) >>> rs;
      png.data[o + 1] = (v & greenMask) >>> gs;
      png.data[o + 2] = (v & blueMask) >>> bs;
      png.data[o + 3] = 255;
    }
  }
  return png;
}

/** A 640×400 picture for the recording's photo: a blue gradient. */
function gradientPng(file) {
  const png = new PNG({ width: 640, height: 400 });
  for (let y = 0; y < 400; y++) {
    for (let x = 0; x < 640; x++) {
      const o = (y * 640 + x) * 4;
      const t = (x + y) / 1040;
      png.data.set([Math.round(219 - 189 * t), Math.round(234 - 176 * t), Math.round(254 - 116 * t), 255], o);
    }
  }
  fs.writeFileSync(file, PNG.sync.write(png));
}
/** Every scrolled box on the page to its end, then two frames for the paint. */
const scrollToEnd = () =>
  app.eval('main', async () => {
    for (const el of document.querySelectorAll('*')) {
      const style = getComputedStyle(el);
      if (/(auto|scroll)/.test(style.overflowY) && el.scrollHeight > el.clientHeight) el.scrollTop = el.scrollHeight;
    }
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });
const settle = () => app.eval('main', () => new Promise((r) => setTimeout(r, 600)));

try {
  await signInOnLoginScreen(app, EMAIL);
  await page.waitForHash('#/');
  await page.waitForText('meetings recorded this month');
  await settle();
  await scrollToEnd();
  shoot(await mainWindow(), 'home-bottom');

  const interview = path.join(desktop.home, 'Music', 'Customer interview.wav');
  fs.writeFileSync(interview, wavFile(16000 * 20, (i) => Math.round(8000 * Math.sin((2 * Math.PI * 220 * i) / 16000))));
  await app.eval('main', (answer) => window.__TEST_SHELL__.invoke('plugin:test|dialog_answer', { answer }), interview);
  await page.click('//button[@aria-label="Upload a recording"]');
  await page.waitForText('Upload Recording');
  await settle();
  shoot(await mainWindow(), 'home-upload-dialog');
  await page.press('Cancel');

  await page.go('#/settings');
  await page.waitForText('Settings');
  await settle();
  await scrollToEnd();
  await settle();
  shoot(await mainWindow(), 'settings-bottom');

  // A recording with a photo, stopped: the save dialog with its attachment.
  await page.go('#/');
  await page.press('Start Recording');
  await page.waitForHash('#/recording');
  const photo = path.join(desktop.root, 'whiteboard.png');
  gradientPng(photo);
  await app.eval('main', (p) => window.__TEST_SHELL__.invoke('plugin:test|dialog_answer', { answer: p }), photo);
  await page.press('Capture Photo');
  await waitFor(() => app.eval('main', () => window.__TEST_RECORDER__.store.getState().sessionAttachments.length === 1), { what: 'the photo' });
  await waitFor(() => app.eval('main', () => window.__TEST_RECORDER__.store.getState().durationSeconds >= 4), { what: 'a few seconds' });
  await page.press('Stop');
  await page.waitForText('Save Recording');
  await settle();
  shoot(await mainWindow(), 'save-dialog-attachment');
  // The dialog's own Discard is the later one on the page (the screen's is beneath it).
  await page.press('Discard', { last: true });
  await page.waitForText('Discard recording?');
  await page.press('Discard', { last: true });
  await page.waitForHash('#/');

  // The floater while recording (the main window minimised), then idle after a discard.
  await page.press('Start Recording');
  await waitFor(() => app.eval('main', () => window.__TEST_RECORDER__.store.getState().status === 'recording'), { what: 'recording' });
  desktop.run('xdotool', ['windowminimize', (await mainWindow()).id]);
  await waitFor(async () => (await app.eval('floater', () => innerWidth)) === 240, { what: 'the active floater' });
  await waitFor(async () => /^0:0[3-9]$/.test((await app.eval('floater', () => document.querySelector('[data-testid="floater-time"]')?.textContent)) ?? ''), { what: 'a few seconds' });
  shoot(await windowOf((w) => w.width === 240 && w.height === 80), 'floater-recording');
  await floater.press('Discard');
  await floater.press('Confirm?');
  await waitFor(async () => (await app.eval('floater', () => innerWidth)) === 190, { what: 'the idle floater' });
  await app.eval('floater', () => new Promise((r) => setTimeout(r, 600)));
  shoot(await windowOf((w) => w.width === 190 && w.height === 48), 'floater-idle');
} finally {
  await world.stop();
}
