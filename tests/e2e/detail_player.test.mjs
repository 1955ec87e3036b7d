// The player on a recording's page, in the real app against the stand-in: Play moves the position
// on every opening of the page; a refetch of the content while it plays keeps the source of a
// recording kept here (its file is read once per opening) and gives one in the cloud a new storage
// link, which carries playing over at the same position and speed instead of stopping it silently.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { waitFor } from './harness.mjs';
import { seedPlayerRecordings } from './playerRecordings.mjs';
import { signInWithSession, standInSession, useWorld } from './session.mjs';

const EMAIL = 'player@example.com';
const HERE = 'player-here';
const SECONDS = 30;

describe('recording page player', () => {
  let token;
  let user;
  let cloudId;
  const NAMES = { [HERE]: 'Kept here' };
  const world = useWorld({
    pulse: true,
    async prepare({ server, desktop }) {
      ({ token, user } = await standInSession(server, EMAIL, { name: 'Pat', tandc: true }));
      ({ cloud: cloudId } = await seedPlayerRecordings({ server, desktop }, { email: EMAIL, token, user }, { seconds: SECONDS, here: HERE }));
      NAMES[cloudId] = 'In the cloud';
    },
  });
  let app;
  let page;
  let server;
  before(async () => {
    ({ app, page, server } = world);
    await signInWithSession(app, { token, user });
  });

  /** What the player shows (its button, the position slider) and what its element does. */
  const player = () =>
    app.eval('main', () => {
      const card = document.querySelector('[data-testid="audio-player"]');
      const audio = document.querySelector('[data-testid="audio-element"]');
      if (!card || !audio) return null;
      return {
        button: card.querySelector('button[aria-label="Play"], button[aria-label="Pause"]')?.getAttribute('aria-label'),
        position: Number(card.querySelector('input[aria-label="Position"]').value),
        src: audio.getAttribute('src'),
        paused: audio.paused,
        rate: audio.playbackRate,
        // For a failure's message: where the element's loading stands.
        element: { readyState: audio.readyState, networkState: audio.networkState, currentTime: audio.currentTime, error: audio.error?.code ?? null },
      };
    });
  /** Waits until the page shows "Pause" and a position at least 0.3 s past `from`, with the element playing. */
  const movesPast = async (from, what) => {
    let last = null;
    return waitFor(
      async () => {
        const s = (last = await player());
        return s && s.button === 'Pause' && !s.paused && s.position >= from + 0.3 && s;
      },
      { what },
    ).catch((err) => {
      throw new Error(`${err.message}; the player: ${JSON.stringify(last)}`);
    });
  };
  /** Opens the recording's page from its row in the history, as a user does. (Two hash changes in
   *  a row may reach the router as one: the page would stay mounted, not open again.) */
  const open = async (id) => {
    await page.go('#/history');
    await page.click(`//li[@data-testid="recording-row" and @data-id=${JSON.stringify(id)}]//*[normalize-space()=${JSON.stringify(NAMES[id])}]`);
    await page.waitForHash(`#/recordings/${id}`);
  };

  test('Play moves the position on each of ten openings of the page, each from a live source', async () => {
    // Every media error of the player's element: an opening given a dead source fails to load it,
    // and a Play pressed before the file is read again is refused.
    await app.eval('main', () => {
      window.__mediaErrors = [];
      document.addEventListener('error', (e) => e.target.tagName === 'AUDIO' && window.__mediaErrors.push(e.target.error?.code ?? null), true);
    });
    for (let opening = 1; opening <= 10; opening++) {
      await open(HERE);
      await page.press('Play');
      await movesPast(0, `the position moving after Play on opening ${opening}`);
    }
    assert.deepEqual(await app.eval('main', () => window.__mediaErrors), []);
  });

  test('a refetch while it plays: playing goes on from where it was, at the same speed, from a new link only in the cloud', async () => {
    // Every position the element reports under a source other than `window.__oldSrc` (every one
    // when it is null).
    await app.eval('main', () => {
      window.__laterTimes = [];
      document.addEventListener(
        'timeupdate',
        (e) => {
          const src = e.target.getAttribute?.('src');
          if (e.target.tagName === 'AUDIO' && src !== window.__oldSrc) window.__laterTimes.push(e.target.currentTime);
        },
        true,
      );
    });
    // The content query refetches when the window becomes visible again.
    const shownAgain = () => app.eval('main', () => document.dispatchEvent(new Event('visibilitychange', { bubbles: true })));
    // The row is read again with the content: its answer says the refetch came.
    const rowReads = (id) => server.log.filter((e) => e.method === 'GET' && e.path === `/api/database/recording/${id}`).length;
    const cases = [
      { name: 'kept here, the window shown again', id: HERE, during: shownAgain, sameSource: true },
      { name: 'in the cloud, the window shown again', id: cloudId, during: shownAgain },
      {
        // A user's path without any window event: the page opened again (the case before opened
        // it) shows the content read then, and reads it anew; the new link comes during play.
        name: 'in the cloud, the page opened again while the server answers slowly',
        id: cloudId,
        prepare() {
          let release;
          const until = new Promise((resolve) => (release = resolve));
          server.fault({ method: 'GET', path: `/api/database/recording/${cloudId}/platform-s3-access`, kind: 'delay', until, times: 1 });
          return release;
        },
      },
    ];
    for (const c of cases) {
      const release = c.prepare?.();
      await open(c.id);
      await page.press('1.5x');
      await page.press('Play');
      const playing = await movesPast(0, `${c.name}: playing`);
      await app.eval('main', (src) => ((window.__oldSrc = src), (window.__laterTimes = [])), c.sameSource ? null : playing.src);
      const reads = rowReads(c.id);
      await (release ?? c.during)();
      if (c.sameSource) {
        await waitFor(() => rowReads(c.id) > reads, { what: `${c.name}: the refetch` });
      } else {
        await waitFor(async () => (await player()).src !== playing.src, { what: `${c.name}: the new source` });
      }
      const after = await movesPast(playing.position, `${c.name}: playing on`);
      assert.equal(after.src === playing.src, !!c.sameSource, `${c.name}: the source kept`);
      assert.equal(after.rate, 1.5, `${c.name}: the speed`);
      const times = await app.eval('main', () => window.__laterTimes);
      assert.deepEqual(times.filter((t) => t < playing.position - 0.1), [], `${c.name}: positions under the new source before ${playing.position} s`);
      await page.press('Pause');
      await waitFor(async () => (await player()).paused, { what: `${c.name}: paused` });
    }
  });
});
