// The invisible audio element behind a player: it preloads, plays at full volume and reports its
// length (0 when it knows none), position, playing state and failures to the screen that owns it.
// Its source is the player's to set (see lib/settledSource), never React's.
import { forwardRef } from 'react';

export interface HiddenAudioProps {
  onDuration: (seconds: number) => void;
  onPosition: (seconds: number) => void;
  onPlaying: (playing: boolean) => void;
  onCanPlay: () => void;
  /** The element's media-error code, when it gives one. */
  onFailure: (code: number | undefined) => void;
}

/** The player's error line for a media failure, with the element's code when it gave one. */
export function playFailureText(code: number | undefined): string {
  return code ? `Could not play the audio (code ${code}).` : 'Could not play the audio.';
}

export const HiddenAudio = forwardRef<HTMLAudioElement, HiddenAudioProps>(function HiddenAudio(p, ref) {
  return (
    <audio
      ref={ref}
      data-testid="audio-element"
      preload="auto"
      style={{ position: 'absolute', width: 1, height: 1, opacity: 0, pointerEvents: 'none' }}
      onLoadedMetadata={(e) => {
        const d = e.currentTarget.duration;
        p.onDuration(Number.isFinite(d) && d > 0 ? d : 0);
        e.currentTarget.volume = 1;
      }}
      onTimeUpdate={(e) => p.onPosition(e.currentTarget.currentTime)}
      onPlay={() => p.onPlaying(true)}
      onPause={() => p.onPlaying(false)}
      onEnded={() => p.onPlaying(false)}
      onCanPlay={p.onCanPlay}
      onError={(e) => p.onFailure(e.currentTarget.error?.code)}
    />
  );
});
