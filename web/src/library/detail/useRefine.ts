// The screen's refine state: stage, progress and the result alert. A refine keeps going when the
// screen goes; its alert is then shown nowhere.
import { useEffect, useRef, useState } from 'react';

import { queryClient } from '../../lib/queryClient';
import { sessionGeneration } from '../../server/authStore';
import { errorMessage } from '../../server/errors';
import type { RecordingRow } from '../../server/recordingTypes';
import type { AlertType } from '../../ui/alerts';
import { RefineStopped, runRefine } from './refineJob';
import type { RefineStage } from './refineRules';

export interface ResultAlert {
  type: AlertType;
  title: string;
  message: string;
}

const END_DELAY_MS = 800;

export function useRefine({ id, row, audioUrl, contentLanguage, setError }: { id: string; row: RecordingRow | undefined; audioUrl: string | null; contentLanguage?: string; setError: (t: string | null) => void }) {
  const [refining, setRefining] = useState(false);
  const [stage, setStage] = useState<RefineStage>('');
  const [progress, setProgress] = useState(0);
  const [alert, setAlert] = useState<ResultAlert | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const running = useRef(false);

  const start = async () => {
    if (!row || !audioUrl || running.current) return;
    running.current = true;
    setRefining(true);
    setError(null);
    const generation = sessionGeneration();
    const show = (a: ResultAlert) => mounted.current && setAlert(a);
    try {
      const { summaryRegenerated } = await runRefine({
        row,
        recordingId: id,
        audioUrl,
        contentLanguage,
        stillCurrent: () => sessionGeneration() === generation,
        onStage: (s, p) => {
          if (!mounted.current) return;
          setStage(s);
          setProgress(p);
        },
      });
      void queryClient.invalidateQueries({ queryKey: ['recording-content', id] });
      void queryClient.invalidateQueries({ queryKey: ['recording', id] });
      show({
        type: 'success',
        title: 'Transcript Refined Successfully',
        message: summaryRegenerated
          ? 'The transcript has been refined, and the summary and action items were regenerated from it.'
          : 'The transcript has been refined and is now available.',
      });
    } catch (err) {
      if (!(err instanceof RefineStopped)) show({ type: 'error', title: 'Refinement Failed', message: errorMessage(err, 'Could not refine transcript. Please try again.') });
    } finally {
      setTimeout(() => {
        running.current = false;
        if (!mounted.current) return;
        setRefining(false);
        setStage('');
        setProgress(0);
      }, END_DELAY_MS);
    }
  };

  return { refining, stage, progress, alert, closeAlert: () => setAlert(null), start };
}
