// Endurance of the audio players against the web engine's media deadlock, in the real app on its
// own desktop (openbox, a private sound server, the stand-in). Not part of the test command: it
// runs for many minutes. Usage (after `bash scripts/test.sh`, or through scripts/player-endurance.sh):
//
//   node tools/player-endurance.mjs flows   the product's own flows, PLAYER_OPENINGS times (1000):
//        open a recording kept here and one in the cloud, from its history row and from the quick
//        view; minimise and restore the window while it loads; play, change the speed, leave. It
//        counts the freezes (a page that stops answering) and the host's restarts of the pages.
//   node tools/player-endurance.mjs raw     one <audio preload="auto"> in the page whose source is
//        replaced by a new blob: URL of a 27 s WAV every 0–400 ms, as the product never does now,
//        until the page has frozen PLAYER_FREEZES times (5); for each, how long the host took to
//        have both pages back as they were (both windows read from the X server, the user signed
//        in on the history list), against the goal of 20 s.
//
// PLAYER_PLAYBIN3=1 runs the engine with WEBKIT_GST_USE_PLAYBIN3=1 (it freezes sooner).
// Between freezes the app is started again: the driver's session ends with the pages' process.
import crypto from 'node:crypto';

import { sleep, waitFor, wavFile, xWindows } from '../harness.mjs';
import { NAMES, seedPlayerRecordings } from '../playerRecordings.mjs';
import { bothWindows } from '../looks.mjs';
import { keepSignedIn, signInWithSession, standInSession, startWorld } from '../session.mjs';

const MODE = process.argv[2] ?? 'flows';
const OPENINGS = Number(process.env.PLAYER_OPENINGS ?? 1000);
const FREEZES = Number(process.env.PLAYER_FREEZES ?? 5);
const EMAIL = 'endurance@example.com';
const SECONDS = 30;
/** A page that has not answered a script for this long is taken as frozen. */
const FROZEN_MS = 15_000;
const STUCK = /\[shell\] the page of window "(\w+)" has not answered/;
const CRASHED = /\[shell\] the web process of window "(\w+)" (crashed|was ended)/;

/** The raw loop's audio: 27 s at 16 kHz, handed to the page once per launch. */
const WAV_27S = Buffer.from(wavFile(16000 * 27)).toString('base64');

class Frozen extends Error {}
const within = (promise, ms, what) =>
  Promise.race([promise, sleep(ms).then(() => Promise.reject(new Frozen(`no answer to ${what} in ${ms} ms`)))]);
const pick = (list) => list[crypto.randomInt(list.length)];
const pause = (maxMs) => sleep(crypto.randomInt(maxMs + 1));

/** The app's output as timed lines, read as it comes. */
function timedOutput(app) {
  const lines = [];
  let seen = 0;
  const timer = setInterval(() => {
    const all = app.output();
    if (all.length === seen) return;
    const now = Date.now();
    for (const line of all.slice(seen).split('\n')) if (line.trim()) lines.push({ at: now, line });
    seen = all.length;
  }, 100);
  return { lines, stop: () => clearInterval(timer) };
}

const ids = {};
let session;
const world = await startWorld({
  windowManager: true,
  pulse: true,
  env: process.env.PLAYER_PLAYBIN3 === '1' ? { WEBKIT_GST_USE_PLAYBIN3: '1' } : {},
  launch: false,
  async prepare({ server, desktop }) {
    session = await standInSession(server, EMAIL, { name: 'Endurance', tandc: true });
    Object.assign(ids, await seedPlayerRecordings({ server, desktop }, { email: EMAIL, ...session }, { seconds: SECONDS }));
  },
});
const { desktop } = world;

const counts = { openings: 0, freezes: 0, restarts: 0, notPlaying: 0, launches: 0 };
const backTimes = [];
let app;
let page;
let output;

async function launch() {
  output?.stop();
  app = await world.launch();
  page = world.page;
  output = timedOutput(app);
  counts.launches += 1;
}

const restartsIn = (lines) => lines.filter((l) => STUCK.test(l.line) || CRASHED.test(l.line));

/** After a freeze: waits for the host's verdict, then until both windows look as `before` again
 *  (both pages loaded anew and drawn); ms from `since`. */
async function pagesBack(since, shown, before) {
  await waitFor(() => restartsIn(output.lines).find((l) => l.at >= since - 1000), { what: "the host's verdict", timeout: 60_000 });
  await waitFor(() => shown.same(shown.look(), before), { what: 'both pages back as they were', timeout: 60_000, interval: 100 }).catch((err) => {
    // What the host said since the freeze.
    for (const l of output.lines.filter((l) => l.at >= since - 1000 && /\[shell\]/.test(l.line))) console.log(`  +${l.at - since} ms ${l.line}`);
    throw err;
  });
  return Date.now() - since;
}

// ---- the product's flows ----

async function mainWindowId() {
  return (await waitFor(() => xWindows(desktop).find((w) => w.title === 'VevurIviru' && w.width === 1000), { what: 'the main window' })).id;
}

async function openOnce(n) {
  const kept = n % 2 === 0;
  const id = kept ? ids.here : ids.cloud;
  const name = kept ? NAMES.here : NAMES.cloud;
  const row = `//li[@data-testid="recording-row" and @data-id=${JSON.stringify(id)}]`;
  const hash = await app.eval('main', () => location.hash);
  if (hash !== '#/history') await page.go('#/history');
  if (n % 4 < 2) {
    await page.click(`${row}//*[normalize-space()=${JSON.stringify(name)}]`);
  } else {
    await page.click(`${row}//button[@title="More"]`);
    await page.press(pick(['Summary', 'Transcript']), { scope: row });
    await page.click('//div[@aria-label="Quick view"]//button[@title="Open full recording"]');
  }
  await page.waitForHash(`#/recordings/${id}`);
  // While it loads: the window minimised and restored (the page hidden and shown again refetches).
  if (crypto.randomInt(2) === 0) {
    await pause(300);
    const win = await mainWindowId();
    desktop.run('xdotool', ['windowminimize', win]);
    await pause(300);
    desktop.run('xdotool', ['windowactivate', win]);
  }
  await page.find('[data-testid="audio-player"]', { timeout: 10_000 });
  await pause(200);
  await page.press('Play');
  await pause(400);
  await page.press(pick(['1.5x', '2x', '1x']));
  const moving = await waitFor(
    () => app.eval('main', () => {
      const a = document.querySelector('[data-testid="audio-element"]');
      return !!a && !a.paused && a.currentTime > 0.2;
    }),
    { what: 'playing', timeout: 5000 },
  ).catch(() => false);
  if (!moving) {
    counts.notPlaying += 1;
    const state = await app.eval('main', () => {
      const a = document.querySelector('[data-testid="audio-element"]');
      const button = document.querySelector('[data-testid="audio-player"] button[aria-label="Play"], [data-testid="audio-player"] button[aria-label="Pause"]');
      return a && { button: button?.getAttribute('aria-label'), paused: a.paused, readyState: a.readyState, networkState: a.networkState, currentTime: a.currentTime, error: a.error?.code ?? null, src: (a.getAttribute('src') ?? '').slice(0, 12) };
    });
    console.log(`opening ${n + 1} (${kept ? 'kept here' : 'in the cloud'}): not playing 5 s after Play: ${JSON.stringify(state)}`);
  }
  await pause(400);
  if (crypto.randomInt(2) === 0) await page.press('Back');
  else await app.eval('main', () => (location.hash = '/history'));
  await page.waitForHash('#/history');
}

async function flows() {
  await launch();
  await signInWithSession(app, session);
  for (let n = 0; n < OPENINGS; n++) {
    const before = restartsIn(output.lines).length;
    try {
      await within(openOnce(n), 60_000, `opening ${n + 1}`);
      // A page that answers nothing holds every later step: ask it something trivial too.
      await within(app.eval('main', () => 1), FROZEN_MS, 'a trivial script');
    } catch (err) {
      const frozen = err instanceof Frozen || /session deleted|page crash|hang/i.test(String(err?.message));
      console.log(`opening ${n + 1}: ${frozen ? 'FROZEN' : 'failed'}: ${err?.message ?? err}`);
      if (frozen) counts.freezes += 1;
      await launch();
      await signInWithSession(app, session);
    }
    counts.openings += 1;
    counts.restarts += restartsIn(output.lines).length - before > 0 ? 1 : 0;
    if ((n + 1) % 50 === 0) console.log(`${n + 1} openings: ${JSON.stringify(counts)}`);
  }
}

// ---- the raw replace loop ----

async function raw() {
  while (backTimes.length < FREEZES) {
    await launch();
    // Signed in through the screens (the keyring keeps it), on the history list with both windows
    // shown: what they show is what must come back.
    await keepSignedIn(app, EMAIL);
    await page.go('#/history');
    await page.waitForText(NAMES.here);
    const shown = await bothWindows(app, desktop, { id: await mainWindowId() });
    const before = await shown.steady();
    await app.eval('main', (base64) => {
      const wav = new Blob([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], { type: 'audio/wav' });
      const el = document.createElement('audio');
      el.preload = 'auto';
      document.body.appendChild(el);
      window.__replaced = 0;
      const next = () => {
        const old = el.getAttribute('src');
        el.src = URL.createObjectURL(wav);
        if (old) URL.revokeObjectURL(old);
        window.__replaced += 1;
        setTimeout(next, Math.random() * 400);
      };
      next();
    }, WAV_27S);
    let lastAnswer = Date.now();
    let replaced = 0;
    for (let polls = 1; ; polls++) {
      try {
        replaced = await within(app.eval('main', () => window.__replaced), 5000, 'the count');
        lastAnswer = Date.now();
        if (polls % 120 === 0) console.log(`  ${replaced} replacements, no freeze yet`);
        await sleep(500);
      } catch {
        break;
      }
    }
    counts.freezes += 1;
    const took = await pagesBack(lastAnswer, shown, before);
    backTimes.push(took);
    console.log(`freeze ${counts.freezes} after ${replaced} replacements: both pages back as they were ${(took / 1000).toFixed(1)} s after the page last answered`);
  }
}

const started = Date.now();
try {
  if (MODE === 'raw') await raw();
  else await flows();
} finally {
  output?.stop();
  await world.stop();
}
const minutes = ((Date.now() - started) / 60_000).toFixed(1);
if (MODE === 'raw') {
  const worst = Math.max(...backTimes) / 1000;
  console.log(`raw: ${counts.freezes} freezes in ${minutes} min; both pages back after ${backTimes.map((t) => (t / 1000).toFixed(1)).join(', ')} s (worst ${worst.toFixed(1)} s; goal 20 s)`);
  process.exitCode = worst <= 20 ? 0 : 1;
} else {
  console.log(`flows: ${counts.openings} openings and leavings in ${minutes} min: ${counts.freezes} freezes, ${counts.restarts} restarts, ${counts.notPlaying} plays that did not start within 5 s`);
  process.exitCode = counts.freezes === 0 && counts.restarts === 0 ? 0 : 1;
}
