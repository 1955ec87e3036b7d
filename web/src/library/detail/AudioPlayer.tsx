// The audio player of a recording's page and of the shared viewer: a hidden element, its state and
// the controls, and optionally one fetch of a copy for a link that fails to play. What differs
// between the two pages (where a skip may land, how a failure shows, deleting the audio) comes in
// as props.
import { forwardRef, useImperativeHandle, useLayoutEffect, useRef, useState } from 'react';

import { revokeObjectUrl, SettledSource } from '../../lib/settledSource';
import { AudioPlayerCard } from './AudioPlayerCard';
import { AudioPlayerNotice } from './AudioPlayerNotice';
import { formatPlaybackTime } from './cardRules';
import { HiddenAudio } from './HiddenAudio';
import { useAudioSource } from './useAudioSource';

export interface AudioPlayerHandle {
  seek(seconds: number): void;
  stop(): void;
}

export interface AudioPlayerProps {
  src: string;
  /** The length the page knows (0 when unknown), shown until the audio reports its own. */
  knownLength: number;
  onPosition: (seconds: number) => void;
  /** Where a skip of `step` seconds from `from` lands, given the audio's own length (0 until it
   *  reports one) and the length shown. */
  skipTarget: (from: number, step: number, length: { audio: number; shown: number }) => number;
  /** A second way to the audio when its link fails to play: the address of a copy fetched for
   *  that link, or null when the link has none. Tried once per link. */
  fetchCopy?: (url: string) => Promise<string> | null;
  /** A failure shows as a box with "Dismiss", or as a plain line; either goes once the audio can play. */
  failureLook: 'dismissible' | 'line';
  /** The tag of the player's console lines. */
  logTag: string;
  onDeleteAudio?: () => void;
  isDeletingAudio?: boolean;
}

function play(el: HTMLAudioElement, logTag: string, setPlaying: (playing: boolean) => void) {
  el.play().catch((err) => {
    // The "play" event may have come before the refusal: the button follows the element.
    console.warn(`[${logTag}] play refused:`, err instanceof Error ? err.message : String(err));
    setPlaying(!el.paused);
  });
}

export const AudioPlayer = forwardRef<AudioPlayerHandle, AudioPlayerProps>(function AudioPlayer(props, ref) {
  const { src: link, knownLength, onPosition, skipTarget, fetchCopy, logTag } = props;
  const audio = useRef<HTMLAudioElement>(null);
  const { src, preparing, error, setError, onMediaError } = useAudioSource(link, fetchCopy);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const [loaded, setLoaded] = useState(0);
  const [speed, setSpeed] = useState(1);

  // The element's source changes only once it has settled on the one it has (see
  // lib/settledSource). A new source (a link that changed, a copy fetched for one that failed)
  // loads stopped, without a "pause" event, and at the default speed: the chosen speed and
  // playing carry over, from the same position. Object URLs given to the player are its own:
  // each is revoked once the element has let go of it.
  const chosen = useRef({ speed, logTag });
  chosen.current = { speed, logTag };
  const [source] = useState(
    () =>
      new SettledSource({
        onDropped: revokeObjectUrl,
        onApplied(el, before) {
          el.playbackRate = chosen.current.speed;
          if (!before?.playing) return;
          el.currentTime = before.position;
          play(el, chosen.current.logTag, setPlaying);
        },
      }),
  );
  useLayoutEffect(() => {
    if (!audio.current) return;
    source.attach(audio.current);
    return () => source.detach();
  }, [source]);
  useLayoutEffect(() => source.want(src), [source, src]);
  useLayoutEffect(() => {
    if (audio.current) audio.current.playbackRate = speed;
  }, [speed]);

  const seek = (seconds: number) => {
    const s = Number.isFinite(seconds) ? seconds : 0;
    if (audio.current) audio.current.currentTime = s;
    setPosition(s);
    onPosition(s);
  };
  useImperativeHandle(ref, () => ({
    seek,
    stop() {
      audio.current?.pause();
      seek(0);
      setPlaying(false);
    },
  }));

  const shown = loaded || knownLength || 0;
  const skip = (step: number) => seek(skipTarget(audio.current?.currentTime ?? position, step, { audio: loaded, shown }));
  return (
    <>
      <HiddenAudio
        ref={audio}
        onDuration={setLoaded}
        onPosition={(t) => {
          setPosition(t);
          onPosition(t);
        }}
        onPlaying={setPlaying}
        onCanPlay={() => setError(null)}
        onFailure={onMediaError}
      />
      <AudioPlayerCard
        isPlaying={playing}
        currentPosition={position}
        totalDuration={shown}
        playbackSpeed={speed}
        formatTime={formatPlaybackTime}
        onPlayPause={() => {
          const el = audio.current;
          if (!el) return;
          if (playing) el.pause();
          else play(el, logTag, setPlaying);
        }}
        onSkipBackward={() => skip(-10)}
        onSkipForward={() => skip(10)}
        onSpeedChange={setSpeed}
        onSeek={seek}
        onDeleteAudio={props.onDeleteAudio}
        isDeletingAudio={props.isDeletingAudio}
      />
      <AudioPlayerNotice preparing={preparing} error={error} look={props.failureLook} onDismiss={() => setError(null)} />
    </>
  );
});
