// Samples the PSS of a process tree every 100 ms in a process of its own (so the sampling never
// holds up a server running in the caller's process); prints the peak in MiB when its input ends.
// Usage: node pss-sampler.mjs <root pid>
import { pss } from './memory.mjs';

const root = Number(process.argv[2]);
let peak = pss(root);
const timer = setInterval(() => (peak = Math.max(peak, pss(root))), 100);
process.stdin.resume();
process.stdin.on('end', () => {
  clearInterval(timer);
  process.stdout.write(`${Math.max(peak, pss(root))}\n`);
});
