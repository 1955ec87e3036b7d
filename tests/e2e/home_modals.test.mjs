// Every modal dialog that Home can show blocks what is behind it, in the window's default size:
// a real pointer click at the bottom navigation's record button or at History, measured where
// those buttons are, reaches the dialog's backdrop and nothing else (Home's centre column is drawn
// with a transform, which once kept its dialogs inside the column, with the header and the
// navigation clickable around them). Opened by clicks where a user can: the upload dialog, the
// import's save dialog and its discard confirmation, the language picker, the log-out
// confirmation, the terms; the two that a sync at sign-in shows by itself (a queued alert, a
// failed background save) come from two saves parked on this device.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { seedUser } from '../../devserver/routes/account.mjs';
import { waitFor, wavFile } from './harness.mjs';
import { signInWithSession, standInSession, useWorld } from './session.mjs';
import { parkedSave, userRecordings, writeParkedSaves } from './saves.mjs';

const EMAIL = 'modals@example.com';
const REFUSAL = 'Uploads are refused here';

/** The bottom navigation's buttons that a dialog must keep from being clicked. */
const TARGETS = {
  record: '//nav//button[@aria-label="Start Recording"]',
  history: '//nav//button[normalize-space()="History"]',
};

// In the page: whether the point (x, y) is still the centre of the target, and what a click there
// reaches: the dialog's backdrop (its nearest fixed ancestor, which must span the window) or not.
const LOOK_AT_POINT = (x, y, targetXpath, dialogCss) => {
  const target = document.evaluate(targetXpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
  const r = target.getBoundingClientRect();
  const dialog = document.querySelector(dialogCss);
  let backdrop = dialog;
  while (backdrop && getComputedStyle(backdrop).position !== 'fixed') backdrop = backdrop.parentElement;
  const b = backdrop?.getBoundingClientRect();
  const hit = document.elementFromPoint(x, y);
  return {
    targetStillThere: Math.abs(r.x + r.width / 2 - x) < 1 && Math.abs(r.y + r.height / 2 - y) < 1,
    backdropSpansWindow: !!b && b.left <= 0 && b.top <= 0 && b.right >= innerWidth && b.bottom >= innerHeight,
    hitsBackdrop: !!hit && !!backdrop?.contains(hit),
    hitsTarget: !!hit && target.contains(hit),
  };
};

describe('modal dialogs on Home', () => {
  let user;
  let token;
  const world = useWorld({
    async prepare({ desktop, server }) {
      ({ token, user } = await standInSession(server, EMAIL, { name: 'Modal', tandc: true }));
      // Two saves parked on this device, which the sync at sign-in cannot finish: one whose audio
      // is gone (dropped, with the "Couldn't Save Recording" dialog), one whose upload the server
      // refuses (kept, with the queued "Saved on this device" alert).
      const folder = (id) => path.join(userRecordings(desktop, user.id), id);
      const entry = (id, title) => {
        fs.mkdirSync(folder(id), { recursive: true });
        const parked = parkedSave(desktop, { id, userId: user.id, title, durationSeconds: 5 });
        fs.writeFileSync(parked.transcriptPath, JSON.stringify({ segments: [], summary: null, action_items: null }));
        return parked;
      };
      const refused = entry('refused-1', 'Refused one');
      fs.writeFileSync(refused.audioPath, wavFile(1600));
      const lost = entry('lost-1', 'Lost one');
      server.fault({ method: 'POST', path: '/api/database/cloud/upload', kind: 'status', status: 403, body: { message: REFUSAL } });
      writeParkedSaves(desktop, [refused, lost]);
    },
  });
  let desktop;
  let server;
  let app;
  let page;
  /** Where the navigation's buttons are, measured once on Home. */
  let points;

  const dialogOpen = (css) => app.eval('main', (c) => !!document.querySelector(c), css);
  const waitForDialog = (css) => waitFor(() => dialogOpen(css), { what: `the dialog ${css}` });
  const keyMarks = () => app.eval('main', () => window.__shiftPresses);

  /**
   * A real click at the centre of the navigation's `target` while the dialog at `dialogCss` is open:
   * the point must be the backdrop's; then, once a key press sent after the click has reached the
   * page (so the click has been handled), Home is still shown, no recording runs, and the dialog
   * is still open, or closed when a click on its backdrop closes it.
   */
  async function clickBehind(dialogCss, target, { backdropCloses }) {
    const { x, y } = points[target];
    assert.deepEqual(await app.eval('main', LOOK_AT_POINT, x, y, TARGETS[target], dialogCss), {
      targetStillThere: true,
      backdropSpansWindow: true,
      hitsBackdrop: true,
      hitsTarget: false,
    }, `what a click at the ${target} button reaches under ${dialogCss}`);
    const marks = await keyMarks();
    await app.driver.actions().move({ x, y }).click().keyDown(Key.SHIFT).keyUp(Key.SHIFT).perform();
    await waitFor(async () => (await keyMarks()) > marks, { what: 'the key press after the click' });
    const after = await app.eval('main', (c) => ({
      hash: location.hash || '#/',
      status: window.__TEST_RECORDER__.store.getState().status,
      dialogOpen: !!document.querySelector(c),
    }), dialogCss);
    assert.deepEqual(after, { hash: '#/', status: 'idle', dialogOpen: !backdropCloses }, `after a click at the ${target} button under ${dialogCss}`);
  }

  /** Answers the next file dialog with `file` and opens the upload dialog. */
  async function openUpload(file) {
    await app.eval('main', (answer) => window.__TEST_SHELL__.invoke('plugin:test|dialog_answer', { answer }), file);
    await page.press('Upload a recording');
    await waitForDialog(UPLOAD);
  }
  const UPLOAD = '[role="dialog"][aria-label="Upload Recording"]';
  const SAVE = '[role="dialog"][aria-label="Save Recording"]';
  const DISCARD = '[role="dialog"][aria-label="Discard recording?"]';

  before(async () => {
    ({ desktop, server, app, page } = world);
    await signInWithSession(app, { token, user });
    await app.eval('main', () => window.__TEST_RECORDER__.setUploadTimings({ pollIntervalMs: 150 }));
    await page.go('#/');
    await app.eval('main', () => {
      window.__shiftPresses = 0;
      addEventListener('keydown', (e) => e.key === 'Shift' && (window.__shiftPresses += 1), true);
    });
    // The window as the app opens it, with Home's column drawn through a transform.
    await page.find('[data-testid="home-column"]');
    assert.deepEqual(
      await app.eval('main', () => [innerWidth, innerHeight, getComputedStyle(document.querySelector('[data-testid="home-column"]')).transform !== 'none']),
      [1000, 700, true],
    );
    points = {};
    for (const [name, xpath] of Object.entries(TARGETS)) {
      const el = await page.find(xpath);
      const r = await app.driver.executeScript('const r = arguments[0].getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];', el);
      points[name] = { x: Math.round(r[0]), y: Math.round(r[1]) };
    }
  });

  test('the sync\'s queued alert and the failed-save dialog shown at sign-in', async () => {
    // The alert is drawn above the failed-save dialog; a click on either's backdrop closes it.
    const alert = '[role="alertdialog"][aria-label="Saved on this device"]';
    const failure = '[role="alertdialog"][aria-label="Couldn\'t Save Recording"]';
    await waitForDialog(alert);
    await waitForDialog(failure);
    await page.waitForText(REFUSAL);
    await clickBehind(alert, 'record', { backdropCloses: true });
    await page.waitForText("The recording's audio file is no longer on this computer.");
    await clickBehind(failure, 'history', { backdropCloses: true });
  });

  test('dialogs opened from Home by clicks', async () => {
    const file = path.join(desktop.home, 'Music', 'standup.wav');
    fs.writeFileSync(file, wavFile(16_000));
    const cases = [
      {
        name: 'the upload dialog',
        dialog: UPLOAD,
        open: () => openUpload(file),
        close: () => page.press('Cancel', { scope: '//*[@role="dialog"]' }),
      },
      {
        name: 'the import\'s save dialog',
        dialog: SAVE,
        async open() {
          await openUpload(file);
          await page.press('Upload & Transcribe');
          await waitForDialog(SAVE);
        },
      },
      {
        name: 'its discard confirmation',
        dialog: DISCARD,
        open: () => page.press('Discard', { scope: '//*[@aria-label="Save Recording"]' }),
        async close() {
          await page.press('Discard', { scope: '//*[@aria-label="Discard recording?"]' });
          await waitFor(async () => !(await dialogOpen(SAVE)), { what: 'the import discarded' });
        },
      },
      {
        name: 'the language picker',
        dialog: '[role="dialog"][aria-label="Language"]',
        backdropCloses: true,
        open: () => page.click('//*[@data-testid="language-row"]/button[1]', { name: 'the language row' }),
      },
      {
        name: 'the log-out confirmation',
        dialog: '[role="alertdialog"][aria-label="Log Out"]',
        backdropCloses: true,
        async open() {
          await page.press('Profile');
          await page.press('Logout', { scope: '//*[@role="menu"]' });
        },
      },
      {
        name: 'the terms, while the account has not accepted them',
        dialog: '[role="dialog"][aria-label="Terms & Conditions"]',
        async open() {
          // Home reads the user record again each time it is shown.
          seedUser(server.ctx, EMAIL, { tandc: false });
          await page.go('#/settings');
          await page.go('#/');
        },
        async close() {
          await page.click('//*[@role="checkbox"]', { name: 'the terms\' box' });
          await page.press('Accept & Continue');
        },
      },
    ];
    for (const c of cases) {
      for (const target of Object.keys(TARGETS)) {
        if (!(await dialogOpen(c.dialog))) {
          await c.open();
          await waitForDialog(c.dialog);
        }
        await clickBehind(c.dialog, target, { backdropCloses: !!c.backdropCloses });
      }
      if (c.close) {
        await c.close();
        await waitFor(async () => !(await dialogOpen(c.dialog)), { what: `${c.name} closed` });
      }
    }
    // With nothing open, the same kind of click at the same point does reach the navigation.
    await app.driver.actions().move(points.history).click().perform();
    await page.waitForHash('#/history');
  });
});
