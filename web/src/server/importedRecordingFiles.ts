// An imported file kept on this device: copied natively from where the user picked it into the
// recording's folder (streamed, atomic, inside the recordings folder), beside a new
// "transcript.json". The page never holds the audio, whatever its size.
import { newLocalTranscript, serializeLocalTranscript, type LocalTranscript } from '../lib/localTranscript';
import { isPlainElement, isWithinRoot, TRANSCRIPT_FILE_NAME } from '../lib/recordingPaths';
import { fs, path as shellPath } from '../shell';
import { recordingFolder, recordingsRoot } from './localRecordingStorage';

export interface CopyRecordingFilesArgs {
  userId: string | number;
  recordingId: string;
  /** The audio file's name in the folder: one plain path element. */
  audioFileName: string;
  /** The file to copy (one the user picked). */
  sourcePath: string;
  content: Partial<LocalTranscript>;
}

/** Copies the audio and writes a new "transcript.json" into the recording's folder (made as
 *  needed); a second call for the same recording replaces both. */
export async function copyRecordingFiles(args: CopyRecordingFilesArgs): Promise<{ audioPath: string; transcriptPath: string }> {
  if (!isPlainElement(args.audioFileName)) throw new Error(`Invalid audio file name for a local recording: ${JSON.stringify(args.audioFileName)}`);
  const root = await recordingsRoot();
  const folder = await recordingFolder(args.userId, args.recordingId);
  if (!isWithinRoot(folder, root)) throw new Error(`Refused to write ${folder}: it is not inside the recordings folder.`);
  const audioPath = await shellPath.join(folder, args.audioFileName);
  const transcriptPath = await shellPath.join(folder, TRANSCRIPT_FILE_NAME);
  await fs.mkdir(folder, { recursive: true, root });
  await fs.copyFile(args.sourcePath, audioPath, { root });
  await fs.writeTextFile(transcriptPath, serializeLocalTranscript(newLocalTranscript(args.content)), { root });
  return { audioPath, transcriptPath };
}
