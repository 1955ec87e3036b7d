// A parked save's own files, read strictly: unlike the screens' readers, which show nothing for
// a file they cannot read, the sync must tell a file that is gone (the save can never finish)
// from one it cannot reach now (its folder is not there: it waits), from one it cannot use now
// (kept, and shown as refused) and from one outside its owner's recordings folder (never read).
import { parentFolder } from '../../lib/recordingPaths';
import { parseLocalTranscript, type LocalTranscript } from '../../lib/localTranscript';
import { ownFolderHolding, type UserRecordingPaths } from '../../server/localRecordingStorage';
import { LocalFileRefusal, MISSING_AUDIO_TEXT, PermanentSyncError, RecordingsFolderMissing } from '../../server/syncErrors';
import { fs } from '../../shell';

const why = (err: unknown) => (err instanceof Error ? err.message : String(err));

/** The save's owner: by id, or by the folders a finish worked out once for all its steps. */
type Owner = string | UserRecordingPaths;

/** The owner's folder that `path` lies in; a path anywhere else is refused. */
async function rootOf(path: string, what: string, owner: Owner): Promise<string> {
  const root = path ? await ownFolderHolding(path, { owner }) : null;
  if (!root) throw new LocalFileRefusal(`The ${what} ${path || '(none)'} is not inside the recordings folder of the account that saved it.`);
  return root;
}

/**
 * The folder the audio lies in, once it is known to be there. The audio gone from a recording
 * folder that is there ends the save for good; a recording folder that is not there (the
 * Downloads folder renamed or not mounted, say) keeps it waiting. The audio itself is sent from
 * disk by the native side, never read into the page.
 */
export async function checkEntryAudio(path: string, owner: Owner): Promise<{ root: string }> {
  const root = await rootOf(path, 'audio file', owner);
  const folder = parentFolder(path) ?? root;
  let present: boolean;
  let folderThere = true;
  try {
    present = await fs.exists(path, { root });
    if (!present) folderThere = await fs.exists(folder, { root });
  } catch (err) {
    throw new LocalFileRefusal(`The audio file ${path} could not be checked: ${why(err)}`, { cause: err });
  }
  if (!folderThere) throw new RecordingsFolderMissing(`The folder ${folder} is not there now; the recording waits for it.`);
  if (!present) throw new PermanentSyncError(MISSING_AUDIO_TEXT);
  try {
    await (await fs.open(path, { root })).close();
  } catch (err) {
    throw new LocalFileRefusal(`The audio file ${path} could not be read: ${why(err)}`, { cause: err });
  }
  return { root };
}

/** The transcript, or null when the file is not there; one that cannot be read is refused. */
export async function readEntryTranscript(path: string, owner: Owner): Promise<LocalTranscript | null> {
  const root = await rootOf(path, 'transcript', owner);
  try {
    if (!(await fs.exists(path, { root }))) return null;
    return parseLocalTranscript(await fs.readTextFile(path, { root }));
  } catch (err) {
    throw new LocalFileRefusal(`The transcript ${path} could not be read: ${why(err)}`, { cause: err });
  }
}

/** A parked photo's bytes, or null when it is gone. */
export async function readParkedFile(path: string, owner: Owner): Promise<Uint8Array | null> {
  const root = await rootOf(path, 'attachment', owner);
  if (!(await fs.exists(path, { root }))) return null;
  return fs.readFile(path, { root });
}

export async function removeParkedFile(path: string, owner: Owner): Promise<void> {
  const root = await rootOf(path, 'attachment', owner);
  if (await fs.exists(path, { root })) await fs.remove(path, { root });
}
