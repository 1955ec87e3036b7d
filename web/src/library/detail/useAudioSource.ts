// The source an audio player plays: its link, or a copy fetched once for a link that fails to
// play, with the failure to show and whether a copy is on its way. The player revokes the copy's
// object URL once its element has let go of it.
import { useEffect, useRef, useState } from 'react';

import { errorMessage } from '../../server/errors';
import { playFailureText } from './HiddenAudio';

export function useAudioSource(link: string, fetchCopy: ((url: string) => Promise<string> | null) | undefined) {
  const [copy, setCopy] = useState<{ source: string; objectUrl: string } | null>(null);
  const inFlight = useRef<string | null>(null);
  const [preparing, setPreparing] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const src = copy && copy.source === link ? copy.objectUrl : link;
  // A copy for a link no longer played is the player's to revoke: never used again.
  useEffect(() => {
    if (copy && copy.source !== link) setCopy(null);
  }, [copy, link]);

  const onMediaError = (code: number | undefined) => {
    const url = link;
    const fetching = url && !(copy && copy.source === url) && inFlight.current !== url ? fetchCopy?.(url) : null;
    if (!fetching) {
      setError(playFailureText(code));
      return;
    }
    inFlight.current = url;
    setPreparing(true);
    fetching
      .then((objectUrl) => setCopy({ source: url, objectUrl }))
      .catch((err) => {
        const message = errorMessage(err, '');
        setError(message ? `Could not play the audio. ${message}` : 'Could not play the audio.');
      })
      .finally(() => {
        if (inFlight.current === url) inFlight.current = null;
        setPreparing(false);
      });
  };

  return { src, preparing, error, setError, onMediaError };
}
