// Regenerating a recording's summary or action items from its transcript, for the quick view and
// the detail screen alike: the answer is stored where the transcript lives (a recording kept on
// this device changes only its own transcript file, others go to the server), then the caller
// refreshes what it shows.
import { useState } from 'react';

import { generateActionItems, generateSummary } from '../../server/assistant';
import { errorMessage } from '../../server/errors';
import { mergeLocalTranscript } from '../../server/localRecordingStorage';
import { updateTranscriptContent } from '../../server/recordingsApi';
import type { RecordingRow } from '../../server/recordingTypes';
import { segmentsToText, type TranscriptSegment } from '../../server/transcript';

export type RegenerateKind = 'summary' | 'action-items';

export const NO_TRANSCRIPT = 'There is no transcript to work from.';
export const NO_STORED_TRANSCRIPT = 'This recording has no stored transcript to update.';
const FALLBACK: Record<RegenerateKind, string> = {
  summary: 'Could not regenerate the summary.',
  'action-items': 'Could not regenerate the action items.',
};

/** The fields a regeneration stores: the summary only when not empty, the items whenever given. */
export function regeneratedFields(kind: RegenerateKind, answer: { summary?: unknown; action_items?: unknown } | null | undefined) {
  const fields: { summary?: string; action_items?: string[] } = {};
  if (kind === 'summary' && typeof answer?.summary === 'string' && answer.summary !== '') fields.summary = answer.summary;
  if (Array.isArray(answer?.action_items)) fields.action_items = answer.action_items as string[];
  return fields;
}

/** Asks for a new text and stores it; `language` is left out of the request when there is none. */
export async function regenerate(kind: RegenerateKind, row: RecordingRow, segments: TranscriptSegment[], language: string | undefined): Promise<void> {
  const location = row.transcript_location as string;
  const text = segmentsToText(segments);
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

interface Args {
  row: RecordingRow | undefined;
  segments: TranscriptSegment[];
  language: string | undefined;
  setError: (text: string | null) => void;
  refresh: () => void;
}

/** One regeneration at a time: `busy` names the kind running; failures go to the caller's error line. */
export function useRegenerate({ row, segments, language, setError, refresh }: Args) {
  const [busy, setBusy] = useState<RegenerateKind | null>(null);
  const run = async (kind: RegenerateKind) => {
    if (segments.length === 0) return setError(NO_TRANSCRIPT);
    if (!row?.transcript_location) return setError(NO_STORED_TRANSCRIPT);
    setBusy(kind);
    setError(null);
    try {
      await regenerate(kind, row, segments, language);
      refresh();
    } catch (err) {
      setError(errorMessage(err, FALLBACK[kind]));
    } finally {
      setBusy(null);
    }
  };
  return { busy, regenerate: run };
}
