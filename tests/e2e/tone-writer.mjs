// Writes a sine tone into a FIFO at the wall clock's pace, 16 kHz mono 16-bit: the microphone of
// the private PulseAudio server (its pipe source reads the FIFO). Usage: tone-writer.mjs FIFO HZ
import fs from 'node:fs';

const [fifo, hz] = [process.argv[2], Number(process.argv[3])];
const RATE = 16000;
const AMPLITUDE = 0.4 * 32767;
const fd = fs.openSync(fifo, 'w');
const start = process.hrtime.bigint();
let written = 0;

function pump() {
  const due = Math.floor((Number(process.hrtime.bigint() - start) / 1e9) * RATE) + RATE / 50; // 20 ms ahead
  const n = due - written;
  if (n > 0) {
    const buf = Buffer.alloc(n * 2);
    for (let i = 0; i < n; i++) buf.writeInt16LE(Math.round(AMPLITUDE * Math.sin((2 * Math.PI * hz * (written + i)) / RATE)), i * 2);
    try {
      fs.writeSync(fd, buf);
    } catch {
      process.exit(0); // the server is gone
    }
    written = due;
  }
}
setInterval(pump, 10);
pump();
