// What the quick view changes: regenerated summaries and action items, renamed speakers and the
// exported transcript. A recording kept on this device changes only its "transcript.json" (inside
// the recordings folder, never over a file that cannot be read); others go to the server.
import { generateActionItems, generateSummary } from '../../server/assistant';
import { mergeLocalTranscript, readLocalTranscript } from '../../server/localRecordingStorage';
import { renameTranscriptSpeakers, updateTranscriptContent } from '../../server/recordingsApi';
import type { RecordingRow } from '../../server/recordingTypes';
import { segmentsToText, type TranscriptSegment } from '../../server/transcript';
import { dialog, fs } from '../../shell';
import { relabelSegments, transcriptExportName, transcriptExportText } from '../rules';

export type RegenerateKind = 'summary' | 'actions';

export const NO_STORED_TRANSCRIPT = 'This recording has no stored transcript to update.';

/** The fields a regeneration stores: the summary only when not empty, the items whenever given. */
export function regeneratedFields(kind: RegenerateKind, answer: { summary?: unknown; action_items?: unknown } | null | undefined) {
  const fields: { summary?: string; action_items?: string[] } = {};
  if (kind === 'summary' && typeof answer?.summary === 'string' && answer.summary !== '') fields.summary = answer.summary;
  if (answer && 'action_items' in answer && answer.action_items !== undefined) fields.action_items = answer.action_items as string[];
  return fields;
}

export async function regenerate(kind: RegenerateKind, row: RecordingRow, segments: TranscriptSegment[]): Promise<void> {
  const location = row.transcript_location as string;
  const text = segmentsToText(segments);
  const language = row.language ? String(row.language) : undefined;
  const answer = kind === 'summary' ? await generateSummary(text, language) : await generateActionItems(text, language);
  const fields = regeneratedFields(kind, answer);
  if (row.file_location === 'local') {
    await mergeLocalTranscript(location, fields);
    return;
  }
  await updateTranscriptContent({
    recordingId: row.id as string | number,
    transcriptLocation: location,
    ...('summary' in fields ? { summary: fields.summary } : {}),
    ...('action_items' in fields ? { actionItems: fields.action_items } : {}),
  });
}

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
