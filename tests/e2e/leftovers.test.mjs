// What killed writes leave in the recordings folder (their temporaries, up to a whole WAV each)
// is cleared when the app starts: only files named as those temporaries, only ones older than the
// start, in every folder under the recordings folder, and never through a link out of it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { waitFor } from './harness.mjs';
import { useWorld } from './session.mjs';

const HOUR_AGO = new Date(Date.now() - 3600_000);
const IN_AN_HOUR = new Date(Date.now() + 3600_000);

describe('start-up sweep of interrupted writes', () => {
  let downloads;
  const file = (rel, mtime = HOUR_AGO) => {
    const p = path.join(downloads, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, 'RIFF');
    fs.utimesSync(p, mtime, mtime);
  };
  const swept = ['VevurIviru/.queue.json.tmp-Ab12Cd', 'VevurIviru/42/rec-1/.recording.wav.tmp-xYz789'];
  const kept = [
    'VevurIviru/42/rec-1/recording.wav',
    'VevurIviru/42/rec-1/.recording.wav.tmp-Later1', // a write under way (modified after the start)
    '.outside.wav.tmp-Abc123', // beside the recordings folder, not in it
    'elsewhere/.linked.wav.tmp-Abc123', // reached only through a link
  ];
  const world = useWorld({
    keyring: false,
    standIn: false,
    prepare: ({ desktop }) => {
      downloads = path.join(desktop.home, 'Downloads');
      for (const rel of swept) file(rel);
      for (const rel of kept) file(rel, rel.includes('Later1') ? IN_AN_HOUR : HOUR_AGO);
      fs.symlinkSync(path.join(downloads, 'elsewhere'), path.join(downloads, 'VevurIviru/42/linked'));
    },
  });

  test('removes the old temporaries in the recordings folder and nothing else', async () => {
    const line = `[files] removed ${swept.length} temporary file(s) that interrupted writes left in the recordings folder`;
    await waitFor(() => world.app.output().includes(line), { what: 'the sweep to report' });
    for (const rel of swept) assert.equal(fs.existsSync(path.join(downloads, rel)), false, rel);
    for (const rel of kept) assert.equal(fs.existsSync(path.join(downloads, rel)), true, rel);
    assert.equal(fs.lstatSync(path.join(downloads, 'VevurIviru/42/linked')).isSymbolicLink(), true);
  });
});
