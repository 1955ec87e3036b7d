// The shared recording's player. Nothing here can delete or fetch the audio again; a failure only
// shows under the player. Skips stay within the length shown (the share's own until the audio
// reports one).
import { forwardRef } from 'react';

import { AudioPlayer, type AudioPlayerHandle } from '../detail/AudioPlayer';
import { clampSkip } from './sharedView';

export type SharedAudioHandle = AudioPlayerHandle;

interface Props {
  url: string;
  /** The share's own duration in seconds (0 when unknown), used until the audio reports its own. */
  duration: number;
  onPosition: (seconds: number) => void;
}

export const SharedAudio = forwardRef<SharedAudioHandle, Props>(function SharedAudio({ url, duration, onPosition }, ref) {
  return (
    <AudioPlayer
      ref={ref}
      src={url}
      knownLength={duration}
      onPosition={onPosition}
      skipTarget={(from, step, length) => clampSkip(from, step, length.shown)}
      failureLook="line"
      logTag="shared"
    />
  );
});
