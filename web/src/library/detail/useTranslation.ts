// The English versions behind the summary and action-item toggles: one request serves both, kept
// for the visit and stored beside the texts they translate.
import { useEffect, useRef, useState } from 'react';

import { queryClient } from '../../lib/queryClient';
import { errorMessage } from '../../server/errors';
import { mergeLocalTranscript } from '../../server/localRecordingStorage';
import { updateTranscriptContent } from '../../server/recordingsApi';
import type { RecordingContent, RecordingRow } from '../../server/recordingTypes';
import { translateContent, type TranslationResult } from './jobsApi';

/** Stores a translation with its recording: in its transcript file on this device, or on the server. */
export async function persist(id: string, row: RecordingRow, result: Required<{ [K in keyof TranslationResult]: TranslationResult[K] | null }>) {
  const location = row.transcript_location;
  if (!location) return;
  if (row.file_location === 'local') await mergeLocalTranscript(location, result);
  else
    await updateTranscriptContent({
      recordingId: id,
      transcriptLocation: location,
      summaryEn: result.summary_en ?? undefined,
      actionItemsEn: result.action_items_en ?? undefined,
      originalLanguage: result.original_language ?? undefined,
    });
  queryClient.setQueryData<RecordingContent>(['recording-content', id, row.file_location], (old) =>
    old ? { ...old, transcript_data: { ...old.transcript_data, ...result } } : old,
  );
}

export function useTranslation(args: { id: string; row: RecordingRow | undefined; summary: string | null; actionItems: string[]; contentLanguage?: string; setError: (t: string | null) => void }) {
  const { id, row, summary, actionItems, contentLanguage, setError } = args;
  const [showSummary, setShowSummary] = useState(false);
  const [showItems, setShowItems] = useState(false);
  const [translated, setTranslated] = useState<{ summary: string | null; items: string[] | null } | null>(null);
  const [translating, setTranslating] = useState(false);
  // Answers for texts that have changed since are dropped. Each recording has a screen of its own,
  // so an answer that comes after another recording opened is stored with its own recording only.
  const current = useRef('');
  const key = `${id}\u0000${summary ?? ''}\u0000${actionItems.length}`;
  useEffect(() => {
    current.current = key;
    setShowSummary(false);
    setShowItems(false);
    setTranslated(null);
  }, [key]);

  const ensure = async (): Promise<boolean> => {
    if (translated && (translated.summary || (translated.items && translated.items.length > 0))) return true;
    const askedFor = key;
    setTranslating(true);
    try {
      const result = await translateContent(summary, actionItems);
      if (current.current !== askedFor) return false;
      setTranslated({ summary: result.summary_en ?? null, items: result.action_items_en ?? null });
      if (row) {
        const stored = { summary_en: result.summary_en ?? null, action_items_en: result.action_items_en ?? null, original_language: result.original_language ?? contentLanguage ?? null };
        persist(id, row, stored).catch((err) => console.error('[recording] failed to persist translation:', err));
      }
      return true;
    } catch (err) {
      if (current.current === askedFor) setError(errorMessage(err, 'Could not translate this recording.'));
      return false;
    } finally {
      setTranslating(false);
    }
  };

  const toggle = (on: boolean, set: (v: boolean) => void) => async () => {
    if (on) return set(false);
    if (await ensure()) set(true);
  };

  return {
    translating,
    showSummary,
    showItems,
    summaryShown: showSummary ? (translated?.summary ?? null) : summary,
    itemsShown: showItems ? (translated?.items ?? []) : actionItems,
    toggleSummary: toggle(showSummary, setShowSummary),
    toggleItems: toggle(showItems, setShowItems),
  };
}
