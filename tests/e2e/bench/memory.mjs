// The memory of a whole app: the proportional set size of a process and every process below it
// (the web engine's web and network processes), and the app's process found by its binary.
import fs from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

export function pss(rootPid) {
  // The host and every process below it (the web engine's web and network processes).
  const all = fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d));
  const parent = new Map();
  for (const p of all) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      parent.set(Number(p), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      /* gone */
    }
  }
  const tree = new Set([rootPid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [p, pp] of parent) if (tree.has(pp) && !tree.has(p)) tree.add(p), (grew = true);
  }
  let kb = 0;
  for (const p of tree) {
    try {
      const m = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) kb += Number(m[1]);
    } catch {
      /* gone */
    }
  }
  return kb / 1024;
}

export function pidOf(binary, desktop) {
  for (const d of fs.readdirSync('/proc').filter((x) => /^\d+$/.test(x))) {
    try {
      if (fs.readlinkSync(`/proc/${d}/exe`) !== binary) continue;
      if (fs.readFileSync(`/proc/${d}/environ`, 'utf8').includes(`DISPLAY=${desktop.display}\0`)) return Number(d);
    } catch {
      /* not ours */
    }
  }
  return null;
}

/** The middle of three readings of `pss` a moment apart (the engine's collectors run in between). */
export async function steadyPss(pid) {
  const xs = [];
  for (let i = 0; i < 3; i++) {
    await sleep(700);
    xs.push(pss(pid));
  }
  return xs.sort((a, b) => a - b)[1];
}
