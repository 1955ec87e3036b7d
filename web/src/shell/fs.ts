// Files on this device, within the folders the app may use (home, desktop, documents, downloads,
// music, and any file the user picked in a dialog). Paths are absolute texts as the path module
// gives them. Writes replace a file whole and atomically; bytes travel raw, never as base64.
import { expectHandOver, withOfferedFile } from './core';
import { asBytes, call, ShellError } from './errors';

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  /** Last modification, in milliseconds since 1970. */
  mtime: number;
  atime: number;
  mode: number;
  readonly: boolean;
}

/**
 * Every call may name a folder its path must lie in (`root`), beyond the app's folders: the native
 * side resolves links in both before it acts, so a link that leads out of the folder is refused.
 */
export interface Within {
  root?: string;
}

const withRoot = (args: Record<string, unknown>, { root }: Within) => (root === undefined ? args : { ...args, root });

const pathHeaders = (path: string, { root }: Within) => ({
  headers: {
    'x-fs-path': encodeURIComponent(path),
    ...(root === undefined ? {} : { 'x-fs-root': encodeURIComponent(root) }),
  },
});

export function exists(path: string, within: Within = {}): Promise<boolean> {
  return call<boolean>('plugin:fs|exists', withRoot({ path }, within));
}

/** Creates a folder; with `recursive`, also its missing parents (and an existing folder is fine). */
export function mkdir(path: string, options: { recursive?: boolean } & Within = {}): Promise<void> {
  return call('plugin:fs|mkdir', withRoot({ path, options: { recursive: !!options.recursive } }, options));
}

// From this size on, a write offers its bytes to the native side's helper instead of sending them
// in the call's body, whose transport is slow for large bodies; smaller ones save the round trip.
const HAND_OVER_FROM = 1024 * 1024;

/**
 * Replaces (or creates) the file with these bytes, or with these pieces one after the other (a
 * large file held in pieces is written without first joining them into one copy). The folder
 * must exist. A large file's bytes are taken from this page as they are when the native side
 * can; otherwise it asks for them in the call.
 */
export async function writeFile(path: string, data: Uint8Array | ArrayBuffer | readonly Uint8Array[], within: Within = {}): Promise<void> {
  const pieces = Array.isArray(data) ? (data as readonly Uint8Array[]) : null;
  const size = pieces ? pieces.reduce((n, p) => n + p.byteLength, 0) : (data as Uint8Array | ArrayBuffer).byteLength;
  const whole = () => (pieces ? joined(pieces, size) : data instanceof Uint8Array ? data : new Uint8Array(data as ArrayBuffer));
  if (size < HAND_OVER_FROM) {
    await call('plugin:fs|write_file', whole(), pathHeaders(path, within));
    return;
  }
  const { headers } = pathHeaders(path, within);
  const offered = pieces ?? whole();
  const answer = await withOfferedFile(offered, (id) =>
    call<unknown>('plugin:fs|write_file', new Uint8Array(0), { headers: { ...headers, 'x-fs-hand-over': String(id) } }),
  );
  if (answer && typeof answer === 'object' && 'sendBytes' in answer) {
    await call('plugin:fs|write_file', whole(), pathHeaders(path, within));
  }
}

function joined(pieces: readonly Uint8Array[], size: number): Uint8Array {
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.byteLength;
  }
  return out;
}

/** Replaces (or creates) the file with this text, as UTF-8. */
export function writeTextFile(path: string, text: string, within: Within = {}): Promise<void> {
  // Copied into this page's own Uint8Array: some environments' encoders answer a foreign one.
  return call('plugin:fs|write_text_file', new Uint8Array(new TextEncoder().encode(text)), pathHeaders(path, within));
}

/** Copies a file (one the user picked, say) to `toPath`, streamed natively and atomically; the
 *  page never holds its bytes. `root` narrows where the copy may go. */
export function copyFile(fromPath: string, toPath: string, within: Within = {}): Promise<void> {
  return call('plugin:fs|copy_file', withRoot({ fromPath, toPath }, within));
}

/**
 * The whole file. The native side hands it to this page in one piece when it can (a recording of
 * an hour is 115 MB, far slower as a call's answer); otherwise the answer carries the bytes.
 */
export async function readFile(path: string, within: Within = {}): Promise<Uint8Array> {
  const handOver = expectHandOver();
  try {
    const answer = await call<unknown>('plugin:fs|read_file', withRoot({ path, handOver: handOver.id }, within));
    if (answer && typeof answer === 'object' && 'handedOver' in answer) {
      const buffer = handOver.take();
      if (!buffer) throw new ShellError(`the file ${path} was handed over but did not arrive`);
      return new Uint8Array(buffer);
    }
    return asBytes(answer);
  } finally {
    handOver.release();
  }
}

/** The file as UTF-8 text (invalid sequences become U+FFFD). */
export async function readTextFile(path: string, within: Within = {}): Promise<string> {
  return new TextDecoder().decode(asBytes(await call('plugin:fs|read_text_file', withRoot({ path }, within))));
}

/** Removes a file or an empty folder; a symbolic link is removed itself, not its target. */
export function remove(path: string, within: Within = {}): Promise<void> {
  return call('plugin:fs|remove', withRoot({ path }, within));
}

/** About the file (following a symbolic link). */
export function stat(path: string): Promise<FileInfo> {
  return call<FileInfo>('plugin:fs|stat', { path });
}

/** About the item itself, a symbolic link included. */
export function lstat(path: string): Promise<FileInfo> {
  return call<FileInfo>('plugin:fs|lstat', { path });
}

export enum SeekMode {
  Start = 0,
  Current = 1,
  End = 2,
}

/** A file opened for reading in pieces (imports of up to 1 GiB). Close it when done. */
export class FileHandle {
  constructor(readonly rid: number) {}

  /** Up to `length` bytes from the current position; an empty array at the end of the file. */
  async read(length: number): Promise<Uint8Array> {
    return asBytes(await call('plugin:fs|read', { rid: this.rid, len: length }));
  }

  /** Moves the position; answers the new position from the start. */
  seek(offset: number, whence: SeekMode = SeekMode.Start): Promise<number> {
    return call<number>('plugin:fs|seek', { rid: this.rid, offset, whence });
  }

  stat(): Promise<FileInfo> {
    return call<FileInfo>('plugin:fs|fstat', { rid: this.rid });
  }

  close(): Promise<void> {
    return call('plugin:resources|close', { rid: this.rid });
  }
}

/** Opens a regular file for reading. */
export async function open(path: string, within: Within = {}): Promise<FileHandle> {
  return new FileHandle(await call<number>('plugin:fs|open', withRoot({ path, options: { read: true } }, within)));
}
