// Recordings kept on this device: <Downloads>/VevurIviru/<user id>/<recording id>/ with the audio,
// "transcript.json" and an "attachments" folder. An operation on a path it is given (a server
// row's file_url or transcript_location, a parked save's files) acts only inside one user's own
// folder: the signed-in user's, or a parked save's owner's. A path anywhere else (a file in
// Documents, another local account's recording) counts as missing, and writing there fails. The
// check runs here on the text and again natively after links are resolved, since the folder
// travels with every call. Writes are atomic; a merge never overwrites a transcript it could not
// read.
import {
  ATTACHMENTS_FOLDER_NAME,
  AUDIO_FILE_NAME,
  audioMimeType,
  isPlainElement,
  isWithinRoot,
  normalizedPath,
  pathElements,
  RECORDINGS_FOLDER_NAME,
  REVIEW_INDEX_FILE,
  REVIEW_MARKER_FILE,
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
import { sessionUser } from './authStore';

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
    super(`Refused to write ${path}: it is not inside your recordings folder.`);
    this.name = 'OutsideRecordingsFolderError';
  }
}

/** A user's folders, worked out once for every step of one operation. */
export interface UserRecordingPaths {
  readonly userId: string;
  /** The recordings folder: the root that the writes of a recording's files are held to. */
  readonly root: string;
  /** The user's own folder in it. */
  readonly userFolder: string;
  /** The user's index of recordings in review. */
  readonly reviewIndex: string;
}

/** Where one recording's files lie. Each path costs a call to the native side, and a save or a
 *  review touches these files many times: they are worked out once and handed to every step. */
export interface RecordingPaths extends UserRecordingPaths {
  readonly recordingId: string;
  readonly folder: string;
  /** The audio as recorded here. */
  readonly audio: string;
  readonly transcript: string;
  readonly marker: string;
  readonly attachments: string;
}

export async function userRecordingPaths(userId: string | number): Promise<UserRecordingPaths> {
  const user = plainElement('user id', userId);
  const root = await recordingsRoot();
  const userFolder = await shellPath.join(root, user);
  return Object.freeze({ userId: user, root, userFolder, reviewIndex: await shellPath.join(userFolder, REVIEW_INDEX_FILE) });
}

/** The paths of a recording of `user` (an id, or that user's folders worked out already). */
export async function recordingPaths(user: string | number | UserRecordingPaths, recordingId: string): Promise<RecordingPaths> {
  const owner = typeof user === 'object' ? user : await userRecordingPaths(user);
  const id = plainElement('recording id', recordingId);
  const folder = await shellPath.join(owner.userFolder, id);
  if (!isWithinRoot(folder, owner.root)) throw new OutsideRecordingsFolderError(folder);
  const [audio, transcript, marker, attachments] = await Promise.all(
    [AUDIO_FILE_NAME, TRANSCRIPT_FILE_NAME, REVIEW_MARKER_FILE, ATTACHMENTS_FOLDER_NAME].map((name) => shellPath.join(folder, name)),
  );
  return Object.freeze({ ...owner, recordingId: id, folder, audio, transcript, marker, attachments });
}

/** Whose folder a path must lie in: a parked save names its owner (by id, or by the folders worked
 *  out for it already); otherwise the signed-in user. */
export interface FileOwner {
  owner?: string | number | null | UserRecordingPaths;
}

/**
 * The folder of `owner` (by default the signed-in user) when `path` lies in it, by its text; null
 * for any other path, and for every path while nobody is signed in. The one check every
 * operation on a given path makes.
 */
export async function ownFolderHolding(path: string | null | undefined, { owner }: FileOwner = {}): Promise<string | null> {
  if (!path) return null;
  if (typeof owner === 'object' && owner !== null) return isWithinRoot(path, owner.userFolder) ? owner.userFolder : null;
  const user = owner ?? sessionUser()?.id;
  if (user === null || user === undefined || user === '' || !isPlainElement(String(user))) return null;
  const folder = await userRecordingsFolder(user);
  return isWithinRoot(path, folder) ? folder : null;
}

async function folderForWriting(path: string, owner: FileOwner): Promise<string> {
  const folder = await ownFolderHolding(path, owner);
  if (!folder) throw new OutsideRecordingsFolderError(path);
  return folder;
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

/** What this page knows of a transcript file it writes: the text it last wrote there, or null. */
export interface TranscriptOnDisk {
  text: string | null;
}

/** Writes a new transcript into the file, unless `known` says the file holds that very text
 *  already; keeps `known` up to date (a write that fails leaves the file's text unknown). */
export async function writeNewTranscript(
  path: string,
  root: string,
  content: Partial<LocalTranscript>,
  known?: TranscriptOnDisk,
): Promise<void> {
  const text = serializeLocalTranscript(newLocalTranscript(content));
  if (known?.text === text) return;
  if (known) known.text = null;
  await fs.writeTextFile(path, text, { root });
  if (known) known.text = text;
}

/** How a save writes into a recording's folder. */
export interface RecordingFilesAt {
  /** The recording's paths, worked out already (else they are worked out from its ids). */
  paths?: RecordingPaths;
  /** What the page knows of its transcript file: an unchanged transcript is not written again. */
  transcriptOnDisk?: TranscriptOnDisk;
}

async function pathsGiven(given: RecordingPaths | undefined, userId: string | number, recordingId: string): Promise<RecordingPaths> {
  if (!given) return recordingPaths(userId, recordingId);
  if (given.userId !== String(userId) || given.recordingId !== recordingId) {
    throw new Error(`The paths of ${given.userId}/${given.recordingId} were given for ${userId}/${recordingId}.`);
  }
  return given;
}

/** Writes the audio and a new "transcript.json" into the recording's folder (made as needed). */
export async function saveRecordingFiles(
  args: SaveRecordingFilesArgs,
  at: RecordingFilesAt = {},
): Promise<{ audioPath: string; transcriptPath: string }> {
  const p = await pathsGiven(at.paths, args.userId, args.recordingId);
  const audioName = plainElement('audio file name', args.audioFileName);
  const audioPath = audioName === AUDIO_FILE_NAME ? p.audio : await shellPath.join(p.folder, audioName);
  const { root } = p;
  await fs.mkdir(p.folder, { recursive: true, root });
  if (args.audioBytes) await fs.writeFile(audioPath, args.audioBytes, { root });
  else if (!(await fs.exists(audioPath, { root }))) throw new Error(`The audio file ${audioPath} is not there to keep.`);
  await writeNewTranscript(p.transcript, root, args.content, at.transcriptOnDisk);
  return { audioPath, transcriptPath: p.transcript };
}

export interface SaveAttachmentFileArgs {
  userId: string | number;
  recordingId: string;
  attachmentId: string;
  fileName: string;
  bytes: Uint8Array;
}

/** Parks a photo in the recording's "attachments" folder as "<id>_<name>"; answers its path. */
export async function saveAttachmentFile(args: SaveAttachmentFileArgs, at: Pick<RecordingFilesAt, 'paths'> = {}): Promise<string> {
  const name = `${plainElement('attachment id', args.attachmentId)}_${sanitizeFileName(args.fileName)}`;
  const { attachments: folder, root } = await pathsGiven(at.paths, args.userId, args.recordingId);
  const file = await shellPath.join(folder, name);
  await fs.mkdir(folder, { recursive: true, root });
  await fs.writeFile(file, args.bytes, { root });
  return file;
}

/** Shows the item in the file manager; with createIfMissing, makes the folder first. Only inside
 *  the signed-in user's recordings folder. */
export async function revealFolder(path: string, options: { createIfMissing?: boolean } = {}): Promise<void> {
  const root = await ownFolderHolding(path);
  if (!root) throw new Error(`Refused to show ${path}: it is not inside your recordings folder.`);
  if (options.createIfMissing && !(await fs.exists(path, { root }))) await fs.mkdir(path, { recursive: true, root });
  await opener.revealItemInDir(path, { root });
}

export async function localFileExists(path: string | null | undefined): Promise<boolean> {
  try {
    const root = await ownFolderHolding(path);
    if (!root) return false;
    return await fs.exists(path as string, { root });
  } catch (err) {
    console.warn(`${TAG} existence check failed:`, err);
    return false;
  }
}

export async function readLocalAudio(path: string | null | undefined): Promise<Uint8Array | null> {
  try {
    const root = await ownFolderHolding(path);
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

/** Removes the audio file, then the transcript file, each only when given, inside the owner's
 *  folder and present. Folders stay. Never fails. */
export async function deleteLocalFiles(
  files: { audioPath?: string | null; transcriptPath?: string | null },
  owner: FileOwner = {},
): Promise<void> {
  for (const path of [files.audioPath, files.transcriptPath]) {
    if (!path) continue;
    try {
      const root = await ownFolderHolding(path, owner);
      if (root && (await fs.exists(path, { root }))) await fs.remove(path, { root });
    } catch (err) {
      console.warn(`${TAG} failed to delete local file after cloud move:`, path, err);
    }
  }
}

/** The parsed "transcript.json", or null when missing, outside, unreadable or not JSON. */
export async function readLocalTranscript(path: string | null | undefined): Promise<LocalTranscript | null> {
  try {
    const root = await ownFolderHolding(path);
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
export function mergeLocalTranscript(path: string, fields: Partial<LocalTranscript>, owner: FileOwner = {}): Promise<void> {
  const key = normalizedPath(path ?? '') ?? path;
  const previous = merges.get(key) ?? Promise.resolve();
  const run = previous.catch(() => {}).then(() => mergeNow(path, fields, owner));
  merges.set(key, run);
  const forget = () => {
    if (merges.get(key) === run) merges.delete(key);
  };
  run.then(forget, forget);
  return run;
}

async function mergeNow(path: string, fields: Partial<LocalTranscript>, owner: FileOwner): Promise<void> {
  if (!path) throw new OutsideRecordingsFolderError('an empty path');
  const root = await folderForWriting(path, owner);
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

/**
 * Removes a recording's folder once nothing is left in it (after a cloud save took its files):
 * first its "attachments" folder, then the folder itself, each only when empty, which the removal
 * itself checks, so a file that arrives meanwhile stays with its folder. Never fails.
 */
export async function removeEmptiedRecordingFolder(folder: string, owner: FileOwner = {}): Promise<void> {
  try {
    const root = await ownFolderHolding(folder, owner);
    // Only a recording's own folder, one level below the owner's.
    if (!root || pathElements(folder)?.length !== (pathElements(root)?.length ?? 0) + 1) return;
    for (const path of [await shellPath.join(folder, ATTACHMENTS_FOLDER_NAME), folder]) {
      if (!(await fs.exists(path, { root }))) continue;
      await fs.remove(path, { root }).catch(() => {
        // Not empty (a photo still waits to be sent, say): it stays.
      });
    }
  } catch (err) {
    console.warn(`${TAG} could not remove an emptied recording folder:`, folder, err);
  }
}
