// Photos taken during a recording: picked from a file, at most 10 per session and 2 MiB each.
import { dialog, fs } from '../../shell';
import type { SessionAttachment } from '../state/recordingStore';

export const MAX_SESSION_ATTACHMENTS = 10;
export const MAX_PHOTO_BYTES = 2_097_152;
export const PHOTO_TOO_LARGE_TEXT = 'Photo exceeds the 2 MB limit. Please try again.';
export const PHOTO_FAILED_TEXT = 'Failed to attach photo.';
export const ATTACHMENT_LIMIT_TEXT = 'You can attach up to 10 files to a recording. Remove one to add another.';
const PHOTO_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp'];

const CONTENT_TYPES: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
};

/** The last element of a path, after its last "/" or "\". */
export function photoFileName(path: string): string {
  return path.split(/[/\\]/).pop() ?? path;
}

/** By the extension in any case; any other is taken for a JPEG. */
export function photoContentType(fileName: string): string {
  const extension = fileName.split('.').pop()!.toLowerCase();
  return CONTENT_TYPES[extension] ?? 'image/jpeg';
}

export class PhotoError extends Error {}

/**
 * Lets the user pick one photo and reads it. Null when nothing was picked. The size is asked for
 * before the bytes are read, so an oversized file is refused without reading it.
 */
export async function pickPhoto(timestampSec: number): Promise<SessionAttachment | null> {
  const path = await dialog.open({ filters: [{ name: 'Images', extensions: PHOTO_EXTENSIONS }], directory: false });
  if (!path) return null;
  const tooLarge = () => new PhotoError(PHOTO_TOO_LARGE_TEXT);
  if ((await fs.stat(path)).size > MAX_PHOTO_BYTES) throw tooLarge();
  const bytes = await fs.readFile(path);
  // The file may have grown between the two calls.
  if (bytes.length > MAX_PHOTO_BYTES) throw tooLarge();
  const fileName = photoFileName(path);
  const contentType = photoContentType(fileName);
  return {
    id: crypto.randomUUID(),
    fileName,
    contentType,
    bytes,
    timestampSec,
    previewUrl: URL.createObjectURL(new Blob([bytes as BlobPart], { type: contentType })),
  };
}

export function photoErrorText(err: unknown): string {
  const message = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  return message || PHOTO_FAILED_TEXT;
}
