// What the quick view shows of a recording: its row and, once that is known, its content read
// from where the row says it is kept.
import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';

import { getRecordingContent } from '../../server/recordingContent';
import { getRecording } from '../../server/recordingsApi';
import { normalizeSegments } from '../../server/transcript';
import { speakersOf } from '../common/rules';

export function useQuickViewContent(recordingId: string) {
  const row = useQuery({ queryKey: ['recording', recordingId], queryFn: () => getRecording(recordingId) });
  const content = useQuery({
    queryKey: ['recording-content', recordingId, row.data?.file_location],
    queryFn: () => getRecordingContent(row.data!),
    enabled: !!row.data,
    retry: false,
  });
  const data = content.data?.transcript_data;
  const rawSegments = data?.segments;
  const segments = useMemo(() => normalizeSegments(rawSegments), [rawSegments]);
  const summary = typeof data?.summary === 'string' ? data.summary : null;
  const actionItems = Array.isArray(data?.action_items) ? data.action_items.filter((a): a is string => typeof a === 'string') : [];
  const speakers = speakersOf(segments);
  return { row, segments, summary, actionItems, speakers };
}
