// The windows on a Wayland desktop (weston, headless). GTK's Wayland backend keeps no window
// above the others, so the app goes through the compositor's X server when it has one; a backend
// the environment names is kept, and with no X server the app runs on Wayland. Whenever its
// windows end up on Wayland it says once what the floater cannot do there.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { describe, test } from 'node:test';

import { UNDER_CI, waitFor, xWindows } from './harness.mjs';
import { useWorld } from './session.mjs';

const HAVE_WESTON = ['weston', 'Xwayland'].every((p) => spawnSync('sh', ['-c', `command -v ${p}`]).status === 0);
// Without weston and its X server these tests skip, except under CI, where they fail.
const SKIP = !HAVE_WESTON && !UNDER_CI ? 'needs weston and Xwayland (Debian: weston, xwayland)' : false;

/** The reasons of the app's Wayland notes so far. */
const notes = (app) => [...app.output().matchAll(/\[shell\] the windows run on Wayland \(([^)]*)\)/g)].map((m) => m[1]);

const desktops = [
  {
    xwayland: true,
    cases: [
      { name: 'the windows go through its X server', env: {}, onX: true, notes: [] },
      { name: 'a backend the environment names is kept', env: { GDK_BACKEND: 'wayland' }, onX: false, notes: ['as GDK_BACKEND asks'] },
    ],
  },
  {
    xwayland: false,
    cases: [{ name: 'the app runs on Wayland', env: {}, onX: null, notes: ['no X server could be reached'] }],
  },
];

for (const { xwayland, cases } of desktops) {
  describe(`on a Wayland desktop ${xwayland ? 'with' : 'without'} an X server`, { skip: SKIP }, () => {
    const world = useWorld({ wayland: { xwayland }, keyring: false, standIn: false, launch: false });

    for (const c of cases) {
      test(c.name, async () => {
        const app = await world.launch({ extraEnv: c.env });
        await app.eval('floater', () => window.__TEST_SHELL__.getCurrentWindow().show());
        assert.equal(await app.eval('floater', () => window.__TEST_SHELL__.getCurrentWindow().isVisible()), true);
        // Printed once the main page runs, after anything the start-up said.
        await waitFor(() => app.output().includes('[shell] window "main": its page now answers close requests'), {
          what: 'the main page running',
        });
        assert.deepEqual(notes(app), c.notes);
        if (c.onX === null) return;
        // GDK's 10 x 10 group leader is neither window.
        const ours = () => xWindows(world.desktop).filter((w) => w.title === 'VevurIviru' && !(w.width === 10 && w.height === 10));
        if (c.onX) {
          await waitFor(() => ours().some((w) => w.width === 1000) && ours().some((w) => w.width < 300 && w.height < 100), {
            what: 'main and the floater on the X display',
          });
        } else {
          assert.deepEqual(ours(), []);
        }
      });
    }
  });
}
