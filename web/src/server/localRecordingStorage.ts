// Recordings kept on this device: <Downloads>/VevurIviru/<user id>/<recording id>/ with the audio,
// "transcript.json" and an "attachments" folder. Every operation acts only inside that folder:
// a path from anywhere else (a server record names a file in Documents, say) counts as missing,
// and writing there fails. The check runs here on the text and again natively after links are
// resolved, since the root travels with every call. Writes are atomic; a merge never overwrites
// a transcript it could not read.
import {
  ATTACHMENTS_FOLDER_NAME,
  audioMimeType,
  isPlainElement,
  isWithinRoot,
  normalizedPath,
  RECORDINGS_FOLDER_NAME,
  sanitizeFileName,
  TRANSCRIPT_FILE_NAME,
} from '../lib/recordingPaths';
import {
  mergedLocalTranscript,
  newLocalTranscript,
  parseLocalTranscript,
  serializeLocalTranscript,
  type LocalTranscript,
} from '../lib/localTranscript';
import { fs, opener, path as shellPath } from '../shell';

export { audioMimeType, parentFolder, shortenRecordingPath } from '../lib/recordingPaths';
export type { LocalTranscript, LocalTranscriptSegment } from '../lib/localTranscript';

const TAG = '[localRecordingStorage]';

/** The recordings folder as the shell resolves the Downloads folder now. */
export async function recordingsRoot(): Promise<string> {
  return shellPath.join(await shellPath.downloadDir(), RECORDINGS_FOLDER_NAME);
}

function plainElement(what: string, value: string | number): string {
  const text = String(value);
  if (!isPlainElement(text)) throw new Error(`Invalid ${what} for a local recording: ${JSON.stringify(text)}`);
  return text;
}

export async function userRecordingsFolder(userId: string | number): Promise<string> {
  return shellPath.join(await recordingsRoot(), plainElement('user id', userId));
}

export async function recordingFolder(userId: string | number, recordingId: string): Promise<string> {
  return shellPath.join(await userRecordingsFolder(userId), plainElement('recording id', recordingId));
}

class OutsideRecordingsFolderError extends Error {
  constructor(path: string) {
    super(`Refused to write ${path}: it is not inside the recordings folder.`);
    this.name = 'OutsideRecordingsFolderError';
  }
}

/** The root when `path` lies in it (by its text), else null. */
async function rootHolding(path: string | null | undefined): Promise<string | null> {
  if (!path) return null;
  const root = await recordingsRoot();
  return isWithinRoot(path, root) ? root : null;
}

async function rootForWriting(path: string): Promise<string> {
  const root = await rootHolding(path);
  if (!root) throw new OutsideRecordingsFolderError(path);
  return root;
}

export interface SaveRecordingFilesArgs {
  userId: string | number;
  recordingId: string;
  audioFileName: string;
  /** The file's bytes, or its pieces in order; null: the audio file is in place already (written
   *  at the end of capture) and stays. */
  audioBytes: Uint8Array | readonly Uint8Array[] | null;
  content: Partial<LocalTranscript>;
}

/** Writes the audio and a new "transcript.json" into the recording's folder (made as needed). */
export async function saveRecordingFiles(args: SaveRecordingFilesArgs): Promise<{ audioPath: string; transcriptPath: string }> {
  const folder = await recordingFolder(args.userId, args.recordingId);
  const root = await rootForWriting(folder);
  const audioPath = await shellPath.join(folder, plainElement('audio file name', args.audioFileName));
  const transcriptPath = await shellPath.join(folder, TRANSCRIPT_FILE_NAME);
  await fs.mkdir(folder, { recursive: true, root });
  if (args.audioBytes) await fs.writeFile(audioPath, args.audioBytes, { root });
  else if (!(await fs.exists(audioPath, { root }))) throw new Error(`The audio file ${audioPath} is not there to keep.`);
  await fs.writeTextFile(transcriptPath, serializeLocalTranscript(newLocalTranscript(args.content)), { root });
  return { audioPath, transcriptPath };
}

export interface SaveAttachmentFileArgs {
  userId: string | number;
  recordingId: string;
  attachmentId: string;
  fileName: string;
  bytes: Uint8Array;
}

/** Parks a photo in the recording's "attachments" folder as "<id>_<name>"; answers its path. */
export async function saveAttachmentFile(args: SaveAttachmentFileArgs): Promise<string> {
  const folder = await shellPath.join(await recordingFolder(args.userId, args.recordingId), ATTACHMENTS_FOLDER_NAME);
  const root = await rootForWriting(folder);
  const file = await shellPath.join(folder, `${plainElement('attachment id', args.attachmentId)}_${sanitizeFileName(args.fileName)}`);
  await fs.mkdir(folder, { recursive: true, root });
  await fs.writeFile(file, args.bytes, { root });
  return file;
}

/** Shows the item in the file manager; with createIfMissing, makes the folder first. Only inside
 *  the recordings folder. */
export async function revealFolder(path: string, options: { createIfMissing?: boolean } = {}): Promise<void> {
  const root = await rootHolding(path);
  if (!root) throw new Error(`Refused to show ${path}: it is not inside the recordings folder.`);
  if (options.createIfMissing && !(await fs.exists(path, { root }))) await fs.mkdir(path, { recursive: true, root });
  await opener.revealItemInDir(path, { root });
}

export async function localFileExists(path: string | null | undefined): Promise<boolean> {
  try {
    const root = await rootHolding(path);
    if (!root) return false;
    return await fs.exists(path as string, { root });
  } catch (err) {
    console.warn(`${TAG} existence check failed:`, err);
    return false;
  }
}

export async function readLocalAudio(path: string | null | undefined): Promise<Uint8Array | null> {
  try {
    const root = await rootHolding(path);
    if (!root || !(await fs.exists(path as string, { root }))) return null;
    return await fs.readFile(path as string, { root });
  } catch (err) {
    console.warn(`${TAG} failed to read local audio:`, err);
    return null;
  }
}

/** An object URL of the audio typed by its extension (the caller revokes it), or null. */
export async function localAudioUrl(path: string | null | undefined): Promise<string | null> {
  const bytes = await readLocalAudio(path);
  if (!bytes) return null;
  return URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: audioMimeType(path) }));
}

/** Removes the audio file, then the transcript file, each only when given, inside the recordings
 *  folder and present. Folders stay. Never fails. */
export async function deleteLocalFiles(files: { audioPath?: string | null; transcriptPath?: string | null }): Promise<void> {
  for (const path of [files.audioPath, files.transcriptPath]) {
    if (!path) continue;
    try {
      const root = await rootHolding(path);
      if (root && (await fs.exists(path, { root }))) await fs.remove(path, { root });
    } catch (err) {
      console.warn(`${TAG} failed to delete local file after cloud move:`, path, err);
    }
  }
}

/** The parsed "transcript.json", or null when missing, outside, unreadable or not JSON. */
export async function readLocalTranscript(path: string | null | undefined): Promise<LocalTranscript | null> {
  try {
    const root = await rootHolding(path);
    if (!root || !(await fs.exists(path as string, { root }))) return null;
    return JSON.parse(await fs.readTextFile(path as string, { root })) as LocalTranscript;
  } catch (err) {
    console.warn(`${TAG} failed to read local transcript:`, err);
    return null;
  }
}

// The merge in progress (or last finished) for each file, so that merges into one file run one
// after the other and none loses another's fields.
const merges = new Map<string, Promise<void>>();

/**
 * Overlays `fields` on the transcript file and writes it back whole. A missing file is created
 * (its folder must exist) as a new transcript; a file that cannot be read or is not a JSON object
 * is left exactly as it is and the merge fails, so nothing already in it is lost.
 */
export function mergeLocalTranscript(path: string, fields: Partial<LocalTranscript>): Promise<void> {
  const key = normalizedPath(path ?? '') ?? path;
  const previous = merges.get(key) ?? Promise.resolve();
  const run = previous.catch(() => {}).then(() => mergeNow(path, fields));
  merges.set(key, run);
  const forget = () => {
    if (merges.get(key) === run) merges.delete(key);
  };
  run.then(forget, forget);
  return run;
}

async function mergeNow(path: string, fields: Partial<LocalTranscript>): Promise<void> {
  if (!path) throw new OutsideRecordingsFolderError('an empty path');
  const root = await rootForWriting(path);
  let base: LocalTranscript;
  if (!(await fs.exists(path, { root }))) {
    base = newLocalTranscript();
  } else {
    try {
      base = parseLocalTranscript(await fs.readTextFile(path, { root }));
    } catch (err) {
      const why = err instanceof Error ? err.message : String(err);
      throw new Error(`Could not update the transcript ${path}: it could not be read (${why}). The file was left as it is.`, {
        cause: err,
      });
    }
  }
  await fs.writeTextFile(path, serializeLocalTranscript(mergedLocalTranscript(base, fields)), { root });
}
