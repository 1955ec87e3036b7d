// The import's limits and the pure rules around them: which files are accepted, how a file is
// cut into chunks, the default title and the progress line.
import type { UploadPhase } from '../../server/uploadStore';

export const UPLOAD_EXTENSIONS = ['wav', 'mp3', 'm4a'] as const;
export const MAX_UPLOAD_BYTES = 1_073_741_824;
export const SINGLE_UPLOAD_MAX_BYTES = 10_485_760;
export const UPLOAD_CHUNK_BYTES = 5_242_880;
export const UPLOAD_POLL_INTERVAL_MS = 4_000;
export const UPLOAD_POLL_LIMIT_MS = 1_800_000;

/** How often and how long a job is followed; test builds may shorten both. */
export const uploadTimings = { pollIntervalMs: UPLOAD_POLL_INTERVAL_MS, pollLimitMs: UPLOAD_POLL_LIMIT_MS };

export function setUploadTimings(next: Partial<typeof uploadTimings>): void {
  Object.assign(uploadTimings, next);
}

/** The last element of a path, after the last "/" or "\". */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** The text after the name's last "." (the whole name when it has none), lower-cased. */
export function extensionOf(fileName: string): string {
  return fileName.slice(fileName.lastIndexOf('.') + 1).toLowerCase();
}

export function isAcceptedExtension(extension: string): boolean {
  return (UPLOAD_EXTENSIONS as readonly string[]).includes(extension);
}

export const unsupportedTypeText = (extension: string) => `Unsupported file type ".${extension}". Use WAV, MP3 or M4A.`;

export function chunkCount(size: number): number {
  return Math.ceil(size / UPLOAD_CHUNK_BYTES);
}

export function chunkProgress(index: number, chunks: number): number {
  return Math.round(((index + 1) / chunks) * 100);
}

/** The file's name without its last extension, at most 50 characters. */
export function defaultUploadTitle(fileName: string | null | undefined): string {
  if (!fileName) return 'Uploaded recording';
  return fileName.replace(/\.[^.]+$/, '').slice(0, 50);
}

export function uploadPhaseText(phase: UploadPhase, fileName: string | null): string {
  if (phase === 'reading') return 'Preparing...';
  if (phase === 'uploading') return `Uploading ${fileName ?? ''}...`;
  if (phase === 'transcribing') return 'Transcribing... this can take a few minutes.';
  return '';
}

/** "12.3 MB" (MiB, one decimal), or the accepted types when the size is unknown or 0. */
export function fileSizeLabel(size: number | null | undefined): string {
  return size ? `${(size / 1_048_576).toFixed(1)} MB` : 'WAV, MP3 or M4A · max 1024 MB';
}
