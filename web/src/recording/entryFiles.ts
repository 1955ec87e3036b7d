// A parked save's own files, read strictly: unlike the screens' readers, which show nothing for
// a file they cannot read, the sync must tell a file that is gone (the save can never finish)
// from one it cannot use now (kept, and shown as refused) and from one outside the recordings
// folder (never read).
import { isWithinRoot } from '../lib/recordingPaths';
import { parseLocalTranscript, type LocalTranscript } from '../lib/localTranscript';
import { recordingsRoot } from '../server/localRecordingStorage';
import { LocalFileRefusal, MISSING_AUDIO_TEXT, PermanentSyncError } from '../server/syncErrors';
import { fs } from '../shell';

const why = (err: unknown) => (err instanceof Error ? err.message : String(err));

async function rootOf(path: string, what: string): Promise<string> {
  const root = await recordingsRoot();
  if (!path || !isWithinRoot(path, root)) throw new LocalFileRefusal(`The ${what} ${path || '(none)'} is not inside the recordings folder.`);
  return root;
}

/** The folder the audio lies in, once it is known to be there; a missing file ends the save for
 *  good. The audio itself is sent from disk by the native side, never read into the page. */
export async function checkEntryAudio(path: string): Promise<{ root: string }> {
  const root = await rootOf(path, 'audio file');
  let present: boolean;
  try {
    present = await fs.exists(path, { root });
  } catch (err) {
    throw new LocalFileRefusal(`The audio file ${path} could not be checked: ${why(err)}`, { cause: err });
  }
  if (!present) throw new PermanentSyncError(MISSING_AUDIO_TEXT);
  try {
    await (await fs.open(path)).close();
  } catch (err) {
    throw new LocalFileRefusal(`The audio file ${path} could not be read: ${why(err)}`, { cause: err });
  }
  return { root };
}

/** The transcript, or null when the file is not there; one that cannot be read is refused. */
export async function readEntryTranscript(path: string): Promise<LocalTranscript | null> {
  const root = await rootOf(path, 'transcript');
  try {
    if (!(await fs.exists(path, { root }))) return null;
    return parseLocalTranscript(await fs.readTextFile(path, { root }));
  } catch (err) {
    throw new LocalFileRefusal(`The transcript ${path} could not be read: ${why(err)}`, { cause: err });
  }
}

/** A parked photo's bytes, or null when it is gone. */
export async function readParkedFile(path: string): Promise<Uint8Array | null> {
  const root = await rootOf(path, 'attachment');
  if (!(await fs.exists(path, { root }))) return null;
  return fs.readFile(path, { root });
}

export async function removeParkedFile(path: string): Promise<void> {
  const root = await rootOf(path, 'attachment');
  if (await fs.exists(path, { root })) await fs.remove(path, { root });
}
