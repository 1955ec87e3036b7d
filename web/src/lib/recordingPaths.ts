// Path texts of the recordings kept on this device, worked out without touching the disk: the
// display forms, the audio type by extension, and the containment rules. A recording's paths
// also come from server records (registered from any device), so every file operation first
// checks that its path lies in the recordings folder; the native side checks again after
// resolving links, and its answer is the one that holds.

// The names of what lies in the recordings folder, each stated here only: the stored paths of
// every saved recording depend on them.

/** The recordings folder's name, directly inside the user's Downloads folder. */
export const RECORDINGS_FOLDER_NAME = 'VevurIviru';
/** In a user's folder: the index of the recordings in review. */
export const REVIEW_INDEX_FILE = 'reviews-in-progress.json';
/** In a recording's folder: its audio as recorded here (an imported file keeps its own name). */
export const AUDIO_FILE_NAME = 'recording.wav';
export const TRANSCRIPT_FILE_NAME = 'transcript.json';
export const ATTACHMENTS_FOLDER_NAME = 'attachments';
/** In a recording's folder while it is in review: whose it is and what it holds. */
export const REVIEW_MARKER_FILE = 'review-marker.json';

export const AUDIO_MIME_TYPES: Readonly<Record<string, string>> = {
  wav: 'audio/wav',
  mp3: 'audio/mpeg',
  m4a: 'audio/mp4',
};

/** The text before the last "/" or "\" (whichever comes later), or null. */
export function parentFolder(path: string | null | undefined): string | null {
  if (!path) return null;
  const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return at > 0 ? path.slice(0, at) : null;
}

/** The form in which a recording's path is shown: from the folder above the recordings folder,
 *  with "…" for what lies between the recordings folder and the last element. */
export function shortenRecordingPath(path: string): string {
  const sep = path.includes('\\') ? '\\' : '/';
  const parts = path.split(sep).filter((p) => p !== '');
  const at = parts.lastIndexOf(RECORDINGS_FOLDER_NAME);
  if (at < 0) return path;
  const kept = parts.slice(Math.max(0, at - 1), at + 1);
  const after = parts.slice(at + 1);
  if (after.length <= 1) return [...kept, ...after].join(sep);
  return [...kept, '…', after[after.length - 1]].join(sep);
}

/** The audio type of a file by its extension, "audio/wav" when unknown. */
export function audioMimeType(path: string | null | undefined): string {
  const text = path ?? '';
  const ext = text.slice(text.lastIndexOf('.') + 1).toLowerCase();
  return AUDIO_MIME_TYPES[ext] ?? 'audio/wav';
}

/**
 * The elements of an absolute path with "." and ".." resolved ("//" collapsed), or null for a
 * path that is not absolute or holds a NUL. Only "/" separates: on this system "\" is part of a
 * name, as the native side sees it too.
 */
export function pathElements(path: string): string[] | null {
  if (!path.startsWith('/') || path.includes('\0')) return null;
  const out: string[] = [];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') out.pop();
    else out.push(part);
  }
  return out;
}

/** The normalised form of an absolute path, or null (see `pathElements`). */
export function normalizedPath(path: string): string | null {
  const parts = pathElements(path);
  return parts && `/${parts.join('/')}`;
}

/** True when `path` is `root` or lies below it, by whole elements and in the letter case given. */
export function isWithinRoot(path: string, root: string): boolean {
  const p = pathElements(path);
  const r = pathElements(root);
  if (!p || !r || p.length < r.length) return false;
  return r.every((element, i) => p[i] === element);
}

/** An id that may stand as one element of a path: not empty, no separator, not "." or "..". */
export function isPlainElement(value: string): boolean {
  return value !== '' && value !== '.' && value !== '..' && !/[/\\\0]/.test(value);
}

/** A file name as a captured attachment is kept: no separators or control characters, at most
 *  200 characters (the extension kept), never empty or a dot name. */
export function sanitizeFileName(name: string): string {
  // eslint-disable-next-line no-control-regex
  let clean = name.replace(/[/\\\u0000-\u001f\u007f]/g, '_').trim();
  if (clean.length > 200) {
    const dot = clean.lastIndexOf('.');
    const ext = dot > 0 && clean.length - dot <= 16 ? clean.slice(dot) : '';
    clean = clean.slice(0, 200 - ext.length) + ext;
  }
  return clean === '' || /^\.+$/.test(clean) ? 'attachment' : clean;
}
