// What the quick view changes besides regenerated texts (../common/regenerate.ts): renamed speakers and
// the exported transcript. A recording kept on this device changes only its "transcript.json" (inside
// the recordings folder, never over a file that cannot be read); others go to the server.
import { mergeLocalTranscript, readLocalTranscript } from '../../server/localRecordingStorage';
import { renameTranscriptSpeakers } from '../../server/recordingsApi';
import type { RecordingRow } from '../../server/recordingTypes';
import type { TranscriptSegment } from '../../server/transcript';
import { dialog, fs } from '../../shell';
import { relabelSegments, transcriptExportName, transcriptExportText } from '../common/rules';

/** Renames speakers: relabels the local file (all labels at once), or asks the server. */
export async function renameSpeakers(row: RecordingRow, mapping: Record<string, string>): Promise<void> {
  const location = row.transcript_location as string;
  if (row.file_location !== 'local') {
    await renameTranscriptSpeakers({ recordingId: row.id as string | number, transcriptLocation: location, speakerMappings: mapping });
    return;
  }
  const current = await readLocalTranscript(location);
  if (!current || !Array.isArray(current.segments)) throw new Error('The transcript on this device could not be read, so the speakers were not renamed.');
  await mergeLocalTranscript(location, { segments: relabelSegments(current.segments, mapping) });
}

/** Saves the transcript as text where the user chooses; false when the dialog was cancelled. */
export async function exportTranscript(row: RecordingRow | undefined, segments: TranscriptSegment[]): Promise<boolean> {
  const text = transcriptExportText(row?.file_name, row?.created_at, segments);
  const target = await dialog.save({ defaultPath: transcriptExportName(row?.file_name), filters: [{ name: 'Text', extensions: ['txt'] }] });
  if (!target) return false;
  await fs.writeTextFile(target, text);
  return true;
}
