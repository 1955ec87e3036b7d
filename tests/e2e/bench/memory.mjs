// The memory of a whole app: the proportional set size of a process and every process below it
// (the web engine's web and network processes), and the app's process found by its binary.
import fs from 'node:fs';

/** The process and every process below it. */
function treeOf(rootPid) {
  const parent = new Map();
  for (const p of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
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
  return tree;
}

/** Each process of the tree: its pid, its name (the binary's), its PSS in MiB, and the part of
 *  that in anonymous memory (the process's own data; the rest is mostly shared libraries, whose
 *  share moves as other processes on the machine map or leave them). */
export function pssByProcess(rootPid) {
  const out = [];
  for (const pid of treeOf(rootPid)) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? NaN) / 1024;
      const mib = field('Pss');
      if (Number.isNaN(mib)) continue;
      const name = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      out.push({ pid, name, mib, anonMib: field('Pss_Anon') });
    } catch {
      /* gone */
    }
  }
  return out;
}

/** The PSS of the whole tree, in MiB. */
export function pss(rootPid) {
  return pssByProcess(rootPid).reduce((sum, p) => sum + p.mib, 0);
}

/** "name pid: PSS (anonymous)" in MiB for each process, the largest first. */
export function describeProcesses(rootPid) {
  return pssByProcess(rootPid)
    .sort((a, b) => b.mib - a.mib)
    .map((p) => `${p.name} ${p.pid}: ${p.mib.toFixed(1)} (anon ${p.anonMib.toFixed(1)})`)
    .join(', ');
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
