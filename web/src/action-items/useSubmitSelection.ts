// Completing (or, in the Completed bucket, reopening) the items chosen in one group, one call at
// a time per board; the failures become one error line and the board's lists and counts refresh.
import { useQueryClient } from '@tanstack/react-query';
import { useRef, useState, type Dispatch, type SetStateAction } from 'react';

import { completeActionItem, reopenActionItem, type ActionItemBucket } from '../server/actionItems';
import { submissionErrorText, type ActionItemGroup } from './rules';
import { COUNT_KEY, LIST_KEY } from './useBoardData';
import type { Choice } from './useChoice';

function withoutKey<T>(record: Record<string, T>, key: string): Record<string, T> {
  const { [key]: _gone, ...rest } = record;
  return rest;
}

export function useSubmitSelection(bucket: ActionItemBucket, scope: string, choice: Choice, setChoice: Dispatch<SetStateAction<Choice>>) {
  const queryClient = useQueryClient();
  const [submitting, setSubmitting] = useState(false);
  const submittingNow = useRef(false);
  const [errorText, setErrorText] = useState<string | null>(null);

  async function submit(group: ActionItemGroup) {
    const chosen = choice.selection[group.recordingId] ?? [];
    const ids = group.items.flatMap((i) => (i.id !== undefined && chosen.includes(i.id) ? [i.id] : []));
    if (ids.length === 0 || submittingNow.current) return;
    submittingNow.current = true;
    setSubmitting(true);
    setErrorText(null);
    const call = bucket === 'completed' ? reopenActionItem : completeActionItem;
    const results = await Promise.allSettled(ids.map((id) => call(id)));
    submittingNow.current = false;
    setSubmitting(false);
    setErrorText(submissionErrorText(results.flatMap((r) => (r.status === 'rejected' ? [r.reason] : []))));
    const submittedIn = scope;
    setChoice((prev) => (prev.scope === submittedIn ? { ...prev, selection: withoutKey(prev.selection, group.recordingId) } : prev));
    void queryClient.invalidateQueries({ queryKey: [LIST_KEY] });
    void queryClient.invalidateQueries({ queryKey: [COUNT_KEY] });
  }

  return { submit, submitting, errorText };
}
