// The assistant panel's state: open or not, the turns so far, the question being typed, and the
// transcript's index, made once when the panel first opens on a transcript.
import { useEffect, useRef, useState } from 'react';

import { askChat, createVectorDb, type ChatTurn } from '../../server/assistant';
import { errorMessageHidingServerFaults } from '../../server/errors';
import type { TranscriptSegment } from '../../server/transcript';

export function useAskDravi(recordingTitle: string, segments: TranscriptSegment[], defaultOpen: boolean) {
  const [open, setOpen] = useState(defaultOpen);
  const [turns, setTurns] = useState<ChatTurn[]>([]);
  const [input, setInput] = useState('');
  const [asking, setAsking] = useState(false);
  const [indexing, setIndexing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const collection = useRef<string | null>(null);
  const list = useRef<HTMLDivElement>(null);
  // A route that asks for the panel opens it, also on a screen that is already showing.
  useEffect(() => {
    if (defaultOpen) setOpen(true);
  }, [defaultOpen]);

  useEffect(() => {
    if (!open || collection.current || segments.length === 0) return;
    let stale = false;
    setIndexing(true);
    createVectorDb(recordingTitle, segments)
      .then((r) => {
        if (!stale) collection.current = r.collection_name;
      })
      .catch((err) => {
        if (stale) return;
        console.error('[ask-dravi] indexing failed:', err);
        setError(errorMessageHidingServerFaults(err, 'Could not index this transcript.'));
      })
      .finally(() => {
        if (!stale) setIndexing(false);
      });
    return () => {
      stale = true;
      setIndexing(false);
    };
  }, [open, recordingTitle, segments]);

  useEffect(() => {
    const el = list.current;
    if (el && typeof el.scrollTo === 'function') el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
  }, [turns, asking]);

  const ask = async () => {
    const question = input.trim();
    if (!question || asking) return;
    const history = turns;
    setTurns([...history, { role: 'user', content: question }]);
    setInput('');
    setAsking(true);
    setError(null);
    try {
      const { answer } = await askChat({ query: question, collectionName: collection.current ?? undefined, history });
      setTurns((t) => [...t, { role: 'assistant', content: answer }]);
    } catch (err) {
      setError(errorMessageHidingServerFaults(err, 'Could not get an answer.'));
      setTurns(history);
      setInput(question);
    } finally {
      setAsking(false);
    }
  };

  return { open, setOpen, turns, input, setInput, asking, indexing, error, list, ask };
}
