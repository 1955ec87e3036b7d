// The audio file of a recording kept on this device, read once while its page is open into an
// object URL of its own: a refetch of the page's content names the same file and keeps it.
import { useEffect, useState } from 'react';

import { localAudioUrl } from '../../server/localRecordingStorage';

export type LocalAudio = { state: 'reading' } | { state: 'read'; url: string } | { state: 'failed' };

/** Once read, the URL is the player's (it revokes it once its element has let go of it); one read
 *  for a page already gone is revoked here. */
export function useLocalAudioUrl(path: string | null): LocalAudio {
  const [audio, setAudio] = useState<{ path: string; url: string | null } | null>(null);
  useEffect(() => {
    if (!path) return;
    let live = true;
    void localAudioUrl(path).then((url) => {
      if (live) setAudio({ path, url });
      else if (url) URL.revokeObjectURL(url);
    });
    return () => {
      live = false;
    };
  }, [path]);
  if (!path || audio?.path !== path) return { state: 'reading' };
  return audio.url ? { state: 'read', url: audio.url } : { state: 'failed' };
}
