// While this build has no save pipeline, a recording that is still unsaved when the app quits is
// written to the user's Downloads folder instead of ending with the process: the WAV file and its
// transcript, each written atomically by the native side.
import { fs, path } from '../shell';
import type { SaveJob } from './recorderDeps';

export const UNSAVED_FOLDER = 'Unsaved recordings';

/** Writes the job's audio and transcript; resolves with the folder they are in. */
export async function keepUnsavedRecording(job: SaveJob): Promise<string> {
  const folder = await path.join(await path.downloadDir(), 'VevurIviru', UNSAVED_FOLDER, job.recordingId);
  await fs.mkdir(folder, { recursive: true });
  if (job.wav) await fs.writeFile(await path.join(folder, 'recording.wav'), new Uint8Array(await job.wav.arrayBuffer()));
  const transcript = {
    title: job.title,
    language: job.language,
    duration_seconds: job.durationSeconds,
    kept_at: new Date().toISOString(),
    segments: job.segments,
  };
  await fs.writeTextFile(await path.join(folder, 'transcript.json'), JSON.stringify(transcript, null, 2));
  return folder;
}
