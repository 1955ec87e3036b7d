// A large buffer the page is done with (a whole recording read back or written out) is freed at
// once: the engine frees an unreachable buffer only at its next collection, which an idle page
// may not run for a long time, so the recording would be held again in the meantime.

/** Empties (detaches) the buffer behind `bytes` and frees its memory; nothing may use it after. */
export function releaseBuffer(bytes: Uint8Array): void {
  const buffer = bytes.buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer; detached?: boolean };
  if (typeof buffer.transfer === 'function' && !buffer.detached) buffer.transfer(0);
}
