// Regenerating the summary or the action items from the transcript, stored where the transcript lives.
import { useState } from 'react';

import { generateActionItems, generateSummary } from '../../server/assistant';
import { errorMessage } from '../../server/errors';
import { mergeLocalTranscript } from '../../server/localRecordingStorage';
import { updateTranscriptContent } from '../../server/recordingsApi';
import type { RecordingRow } from '../../server/recordingTypes';
import { segmentsToText, type TranscriptSegment } from '../../server/transcript';

export type RegenerateKind = 'summary' | 'action-items';

interface Args {
  id: string;
  row: RecordingRow | undefined;
  segments: TranscriptSegment[];
  contentLanguage: string | undefined;
  setError: (text: string | null) => void;
  refresh: () => void;
}

export function useRegenerate({ id, row, segments, contentLanguage, setError, refresh }: Args) {
  const [busy, setBusy] = useState<RegenerateKind | null>(null);

  const regenerate = async (kind: RegenerateKind) => {
    if (segments.length === 0) return setError('There is no transcript to work from.');
    const location = row?.transcript_location;
    if (!location) return setError('This recording has no stored transcript to update.');
    setBusy(kind);
    setError(null);
    try {
      const text = segmentsToText(segments);
      const answer: { summary?: string; action_items?: string[] } =
        kind === 'summary' ? await generateSummary(text, contentLanguage) : await generateActionItems(text, contentLanguage);
      const summary = kind === 'summary' && answer.summary ? answer.summary : undefined;
      const actionItems = answer.action_items ?? undefined;
      if (row.file_location === 'local') {
        await mergeLocalTranscript(location, {
          ...(summary !== undefined ? { summary } : {}),
          ...(actionItems !== undefined ? { action_items: actionItems } : {}),
        });
      } else {
        await updateTranscriptContent({ recordingId: id, transcriptLocation: location, summary, actionItems });
      }
      refresh();
    } catch (err) {
      setError(errorMessage(err, kind === 'summary' ? 'Could not regenerate the summary.' : 'Could not regenerate the action items.'));
    } finally {
      setBusy(null);
    }
  };
  return { busy, regenerate };
}
