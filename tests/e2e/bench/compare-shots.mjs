// Compares the screenshots two shell-bench runs kept (BENCH_SHOTS), pixel by pixel: for each name in
// both folders, the size, how many pixels differ and the largest difference of a channel.
// Exits 1 when any pair differs. Needs `convert` (PNG to PPM).
// Run: node tests/e2e/bench/compare-shots.mjs BEFORE_DIR AFTER_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

function readPpm(file) {
  const buf = execFileSync('convert', [file, 'ppm:-'], { maxBuffer: 1 << 28 });
  // Header: P6, width, height, maxval, each separated by whitespace, then one byte of whitespace.
  const fields = [];
  let i = 0;
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(buf[i]))) i++;
    if (buf[i] === 0x23) {
      while (buf[i] !== 0x0a) i++;
      continue;
    }
    let s = '';
    while (!/\s/.test(String.fromCharCode(buf[i]))) s += String.fromCharCode(buf[i++]);
    fields.push(s);
  }
  if (fields[0] !== 'P6' || fields[3] !== '255') throw new Error(`${file}: not an 8-bit PPM`);
  return { width: Number(fields[1]), height: Number(fields[2]), px: buf.subarray(i + 1) };
}

const [a, b] = process.argv.slice(2);
if (!a || !b) {
  console.error('usage: compare-shots.mjs BEFORE_DIR AFTER_DIR');
  process.exit(2);
}
let differ = false;
for (const name of fs.readdirSync(a).filter((n) => n.endsWith('.png'))) {
  if (!fs.existsSync(path.join(b, name))) continue;
  const x = readPpm(path.join(a, name));
  const y = readPpm(path.join(b, name));
  if (x.width !== y.width || x.height !== y.height) {
    console.log(`${name}: sizes differ (${x.width}x${x.height} vs ${y.width}x${y.height})`);
    differ = true;
    continue;
  }
  let pixels = 0;
  let maxDiff = 0;
  for (let p = 0; p < x.width * x.height; p++) {
    let d = 0;
    for (let c = 0; c < 3; c++) d = Math.max(d, Math.abs(x.px[p * 3 + c] - y.px[p * 3 + c]));
    if (d) pixels++;
    maxDiff = Math.max(maxDiff, d);
  }
  if (pixels) differ = true;
  console.log(`${name}: ${x.width}x${x.height}, ${pixels} pixels differ (largest channel difference ${maxDiff})`);
}
process.exit(differ ? 1 : 0);
