// A recording shared by link, opened in the real app by a second launch with a share link: its
// facts, transcript and English texts, its audio played into a private sound server and skipped,
// links that cannot load (one request, or none at all), and attachment links that are not secure.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { before, describe, test } from 'node:test';

import { seedUser } from '../../devserver/routes/account.mjs';
import { addSharedView, sharedViewFixture } from '../../devserver/routes/sharedView.mjs';
import { APP, waitFor } from './harness.mjs';
import { appEnv, signInOnLoginScreen, useWorld } from './session.mjs';

const EMAIL = 'viewer@example.com';
const TOKEN = 'Team Sync/42';
const BAD_LINKS = ['javascript:alert(document.cookie)', 'http://stand-in.invalid/notes.png'];

describe('shared-recording viewer', () => {
  const world = useWorld({
    pulse: { micHz: null, speakerHz: null },
    prepare({ server }) {
      seedUser(server.ctx, EMAIL, { name: 'Vera', tandc: true });
      const fixture = sharedViewFixture('top-level', server.url);
      addSharedView(server.ctx, TOKEN, {
        ...fixture,
        attachments: [...fixture.attachments, ...BAD_LINKS.map((url, i) => ({ id: `bad-${i}`, url, file_name: `Bad ${i}`, content_type: 'image/png' }))],
      });
    },
  });
  let desktop;
  let server;
  let pulse;
  let app;
  let page;

  const viewRequests = () => server.log.filter((e) => e.path.startsWith('/api/sharing'));
  const press = (label, scope = '') => page.press(label, { scope });
  /** Opens `link` as the desktop does: a second copy of the program that hands it over and exits. */
  async function secondLaunch(link) {
    const second = spawn(APP, [link], { env: { ...desktop.env, ...appEnv(server) }, stdio: 'ignore' });
    assert.equal(await new Promise((resolve) => second.on('exit', resolve)), 0);
  }
  const audio = () =>
    app.eval('main', () => {
      const el = document.querySelector('[data-testid="audio-element"]');
      return { time: el.currentTime, paused: el.paused, shown: document.querySelector('[data-testid="position"]').textContent };
    });

  before(async () => {
    ({ desktop, server, pulse, app, page } = world);
    await signInOnLoginScreen(app, EMAIL);
  });

  test('a share link shows the title, sharer, tags and transcript; the English switches flip the texts', async () => {
    server.log.length = 0;
    await secondLaunch(`vevuriviru://share/${encodeURIComponent(TOKEN)}`);
    await page.waitForHash(`#/shared/${encodeURIComponent(TOKEN)}`);
    await page.waitForText('Quarterly planning (stand-in share)');
    const shown = await page.text();
    for (const text of ['Shared by Stand-in Sharer', 'Willkommen zur Quartalsplanung.', 'Die Roadmap verschiebt sich um eine Woche.', 'Kunden am Freitag informieren']) {
      assert.ok(shown.includes(text), `${text} in ${shown}`);
    }
    const tags = await app.eval('main', () => [...document.querySelectorAll('[aria-label="Tags"] li')].map((li) => li.textContent));
    assert.deepEqual(tags, ['planning', 'q2']);
    assert.deepEqual(viewRequests().map((e) => e.path), [`/api/sharing/view/${encodeURIComponent(TOKEN)}`]);

    await press('Translate to English', '//section[@data-testid="summary-card"]');
    await page.waitForText('The roadmap slips by one week.');
    await press('Translate to English', '//section[@data-testid="action-items-card"]');
    await page.waitForText('Tell the customers on Friday');
    await press('Translate to English', '//section[@data-testid="summary-card"]');
    await page.waitForText('Die Roadmap verschiebt sich um eine Woche.');
  });

  test('the audio plays into the sound server and skips stay within its length', async () => {
    await waitFor(async () => (await app.eval('main', () => document.querySelector('[data-testid="total"]')?.textContent)) === '0:20', {
      what: 'the tone\'s length from its metadata',
    });
    await press('Play');
    await waitFor(async () => (await audio()).time > 0.3, { what: 'the audio playing', timeout: 15000 });
    const streams = pulse.ctl('list', 'sink-inputs').stdout;
    assert.match(streams, /Sink Input #/, 'a stream plays into the private sound server');
    await press('Pause');
    await waitFor(async () => (await audio()).paused, { what: 'the audio paused' });
    const start = (await audio()).time;

    await press('Forward 10s');
    let now = await audio();
    assert.ok(Math.abs(now.time - (start + 10)) < 0.5, `forward from ${start} landed on ${now.time}`);
    await press('Forward 10s');
    await waitFor(async () => (now = await audio()).shown === '0:20', { what: 'the position at the end' });
    assert.ok(now.time <= 20 && now.time > 19.5, `clamped to the length, at ${now.time}`);
    await press('Back 10s');
    await waitFor(async () => (now = await audio()).shown === '0:10', { what: 'ten seconds back' });
    await press('Back 10s');
    await press('Back 10s');
    await waitFor(async () => (now = await audio()).shown === '0:00', { what: 'back at the start' });
    assert.equal(now.time, 0);
  });

  test('attachment links that are not secure are neither linked nor loaded', async () => {
    const seen = await app.eval('main', (bad) => {
      const section = document.querySelector('[data-testid="shared-attachments"]');
      const refs = [...document.querySelectorAll('[href], [src]')].map((e) => e.getAttribute('href') ?? e.getAttribute('src'));
      const loaded = performance.getEntriesByType('resource').map((r) => r.name);
      return {
        heading: section.querySelector('header').textContent,
        links: [...section.querySelectorAll('a')].map((a) => [a.getAttribute('href'), a.getAttribute('rel')]),
        badRefs: refs.filter((r) => bad.includes(r)),
        badLoads: loaded.filter((r) => bad.includes(r)),
        picture: section.querySelector('img')?.complete && section.querySelector('img').naturalWidth,
      };
    }, BAD_LINKS);
    const good = `${server.url}/stand-in/shared/image.png`;
    assert.deepEqual(seen, { heading: 'Attachments1', links: [[good, 'noopener noreferrer']], badRefs: [], badLoads: [], picture: 8 });
    assert.equal(server.log.filter((e) => e.path === '/stand-in/shared/image.png').length >= 1, true, 'the secure picture was loaded');
  });

  test('a bad token shows "Unable to Load" with the server\'s text after exactly one request', async () => {
    server.log.length = 0;
    await secondLaunch('vevuriviru://share/expired-token');
    await page.waitForText('Unable to Load');
    await page.waitForText('This share link is not valid');
    assert.deepEqual(viewRequests().map((e) => e.path), ['/api/sharing/view/expired-token']);
    await press('Go Home');
    await page.waitForHash('#/');
  });

  test('a ".." token sends no request and cannot load', async () => {
    server.log.length = 0;
    await secondLaunch('vevuriviru://share/..');
    await page.waitForHash('#/shared/..');
    await page.waitForText('Unable to Load');
    await page.waitForText('This share link is invalid or has expired.');
    assert.deepEqual(viewRequests(), []);
  });
});
