// Where a transcribed import is stored: on this device (the file copied natively beside its
// transcript, then registered) or in cloud storage (the file streamed natively from where it
// lies). Kept in one place so the shared save helpers can take over here alone.
import { copyRecordingFiles } from '../../server/importedRecordingFiles';
import { registerLocalRecording, type RegisterLocalRecordingArgs } from '../../server/recordingsApi';
import { uploadRecordingToCloud, type UploadRecordingArgs } from '../../server/recordingUploads';
import { classifyFailure } from '../../server/syncErrors';
import type { TranscriptSegment } from '../../server/transcript';
import { recordingExistsOnServer } from '../syncEntry';

export interface LocalImportArgs {
  userId: string | number;
  recordingId: string;
  fileName: string;
  sourcePath: string;
  segments: TranscriptSegment[];
}

export function writeImportFiles(args: LocalImportArgs) {
  return copyRecordingFiles({
    userId: args.userId,
    recordingId: args.recordingId,
    audioFileName: args.fileName,
    sourcePath: args.sourcePath,
    content: { segments: args.segments as unknown as Array<Record<string, unknown>>, summary: null, action_items: null },
  });
}

/** Registers the import; a refusal (a 409 for its id: an earlier attempt whose answer was lost)
 *  counts as registered when the server holds that recording, as the sync of parked saves does. */
export async function registerImport(args: RegisterLocalRecordingArgs): Promise<{ id: string }> {
  try {
    return await registerLocalRecording(args);
  } catch (err) {
    if (classifyFailure(err) !== 'rejected' || !(await recordingExistsOnServer(args.id))) throw err;
    return { id: args.id };
  }
}

export function uploadImport(args: UploadRecordingArgs & { audioPath: string }) {
  return uploadRecordingToCloud(args);
}
