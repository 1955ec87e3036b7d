// Large raw call bodies and answers in the real app: from the size the native side names, they
// skip the engine's request loader and move through the page helper in the page's process. Every
// size must arrive byte-exact whichever way it goes; a helper that fails midway must leave the
// call to carry the bytes; and a page that reloads during a transfer must leave nothing open.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { before, describe, test } from 'node:test';

import { waitFor } from './harness.mjs';
import { useWorld } from './session.mjs';

const pattern = (n) => {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = (i * 31 + (i >> 13)) & 255;
  return b;
};
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// In the page: the same bytes as `pattern`, and a counter of the helper's visits to the page's
// hand-over entries (the body's and the answer's), so a test sees which way a call went.
const PAGE_SETUP = () => {
  window.__pattern = (n) => {
    const b = new Uint8Array(n);
    for (let i = 0; i < n; i++) b[i] = (i * 31 + (i >> 13)) & 255;
    return b;
  };
  if (!window.__visits) {
    window.__visits = { out: 0, in: 0 };
    const out = window.__SHELL_FILE_OUT__;
    const into = window.__SHELL_FILE__;
    window.__SHELL_FILE_OUT__ = (id) => (window.__visits.out++, (window.__breakOut ?? out)(id, out));
    window.__SHELL_FILE__ = (id, buffer) => (window.__visits.in++, (window.__breakIn ?? into)(id, buffer, into));
  }
  window.__visits.out = 0;
  window.__visits.in = 0;
  window.__breakOut = undefined;
  window.__breakIn = undefined;
  return window.__SHELL_META__.handOverFrom;
};

/** What the app's processes (the host and its web processes) hold open: descriptors of a call's
 *  memory file (bodies travel through those), and the host's sockets (answers stream through one). */
function openCallFiles(rootPid) {
  const memoryFiles = [];
  let hostSockets = 0;
  const pids = [rootPid];
  for (const p of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === rootPid) pids.push(Number(p));
    } catch {
      /* gone */
    }
  }
  for (const pid of pids) {
    let fds = [];
    try {
      fds = fs.readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue;
    }
    for (const fd of fds) {
      try {
        const target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
        if (target.includes('memfd:vev-call')) memoryFiles.push(`${pid}:${target}`);
        if (pid === rootPid && target.startsWith('socket:')) hostSockets++;
      } catch {
        /* closed meanwhile */
      }
    }
  }
  return { memoryFiles, hostSockets };
}

describe('large call bodies and answers', () => {
  const world = useWorld({ keyring: false, standIn: false });
  let app;
  let from;
  before(async () => {
    ({ app } = world);
    from = await app.eval('main', PAGE_SETUP);
  });

  test('arrive byte-exact at every size; from the threshold on they go through the helper', async () => {
    assert.ok(from > 1, 'the native side names a threshold');
    for (const size of [0, 1, from - 1, from, from + 1, 12 * 1024 * 1024 + 5]) {
      const expected = sha256(pattern(size));
      const up = await app.eval(
        'main',
        async (n) => {
          window.__visits.out = 0;
          const r = await window.__TEST_SHELL__.invoke('plugin:test|echo', window.__pattern(n), { headers: { 'x-first': 'one' } });
          return { ...r, visits: window.__visits.out };
        },
        size,
      );
      assert.equal(up.length, size, `body of ${size}`);
      assert.equal(up.sha256, expected, `body of ${size}`);
      assert.equal(up.visits, size >= from ? 1 : 0, `the way a body of ${size} went`);
      assert.equal(up.headers['x-first'], 'one');
      assert.deepEqual(Object.keys(up.headers).filter((h) => /^x-ipc-/i.test(h)), [], 'the transport keeps its headers to itself');

      const down = await app.eval(
        'main',
        async (n) => {
          window.__visits.in = 0;
          const b = new Uint8Array(await window.__TEST_SHELL__.invoke('plugin:test|bytes_answer', { total: n }));
          return { length: b.length, allSevens: b.every((x) => x === 7), visits: window.__visits.in };
        },
        size,
      );
      assert.deepEqual(down, { length: size, allSevens: true, visits: size >= from ? 1 : 0 }, `answer of ${size}`);
    }
    assert.doesNotMatch(app.output(), /goes through the call/);
  });

  test('a helper that fails midway leaves the call to carry the bytes, whole', async () => {
    const size = 3 * 1024 * 1024 + 1;
    const got = await app.eval(
      'main',
      async (n) => {
        // The body: the first piece is written, then the page offers something that is not bytes.
        window.__breakOut = (id, out) => [out(id).subarray(0, 1024 * 1024), 'not bytes'];
        const up = await window.__TEST_SHELL__.invoke('plugin:test|echo', window.__pattern(n));
        window.__breakOut = undefined;
        // The answer: the page refuses what the helper read.
        window.__breakIn = () => {
          throw new Error('no room');
        };
        const b = new Uint8Array(await window.__TEST_SHELL__.invoke('plugin:test|bytes_answer', { total: n }));
        window.__breakIn = undefined;
        return { up, down: { length: b.length, allSevens: b.every((x) => x === 7) }, visits: { ...window.__visits } };
      },
      size,
    );
    assert.equal(got.up.length, size);
    assert.equal(got.up.sha256, sha256(pattern(size)));
    assert.deepEqual(got.down, { length: size, allSevens: true });
    assert.ok(got.visits.out >= 1 && got.visits.in >= 1, 'both went to the helper first');
    assert.match(app.output(), /the body of a call to plugin:test\|echo goes through the call/);
    assert.match(app.output(), /a call's answer goes through the call/);
  });

  test('a reload during a transfer closes what the transfer held, and the next page calls as before', async () => {
    const pid = app.appPid();
    const before = openCallFiles(pid).hostSockets;
    for (const direction of ['body', 'answer', 'late answer']) {
      await app.eval('floater', PAGE_SETUP);
      await app.eval(
        'floater',
        (direction, n) => {
          window.__marker = true;
          const reload = () => location.reload();
          if (direction === 'body') {
            window.__breakOut = (id, out) => (reload(), out(id));
            window.__TEST_SHELL__.invoke('plugin:test|echo', new Uint8Array(n)).catch(() => {});
          } else if (direction === 'answer') {
            window.__breakIn = (id, buffer, into) => (reload(), into(id, buffer));
            window.__TEST_SHELL__.invoke('plugin:test|bytes_answer', { total: n }).catch(() => {});
          } else {
            // The answer comes once the page has gone.
            window.__TEST_SHELL__.invoke('plugin:test|bytes_answer', { total: n, delayMs: 400 }).catch(() => {});
            reload();
          }
        },
        direction,
        8 * 1024 * 1024,
      );
      await waitFor(() => app.eval('floater', () => !!window.__TEST_SHELL__ && !window.__marker).catch(() => false), {
        what: `the page reloaded during a ${direction} transfer`,
      });
      if (direction === 'late answer') {
        await waitFor(() => /a large answer came after its page was gone/.test(app.output()), { what: 'the late answer dropped' });
      }
      await waitFor(
        () => {
          const open = openCallFiles(pid);
          return open.memoryFiles.length === 0 && open.hostSockets <= before;
        },
        { what: `nothing of the transfer left open (${direction})` },
      );
      const after = await app.eval('floater', async () => {
        const r = await window.__TEST_SHELL__.invoke('plugin:test|echo', new Uint8Array(6 * 1024 * 1024).fill(1));
        return r.length;
      });
      assert.equal(after, 6 * 1024 * 1024);
    }
  });
});
