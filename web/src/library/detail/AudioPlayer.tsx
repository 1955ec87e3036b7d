// The audio player of a recording's page and of the shared viewer: a hidden element, its state and
// the controls, and optionally one fetch of a copy for a link that fails to play. What differs
// between the two pages (where a skip may land, how a failure shows, deleting the audio) comes in
// as props.
import { forwardRef, useImperativeHandle, useLayoutEffect, useRef, useState } from 'react';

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

  // Loading a new source puts the element back at its default speed: the chosen one goes on.
  useLayoutEffect(() => {
    if (audio.current) audio.current.playbackRate = speed;
  }, [speed, src]);

  // A refetch of the content (the window regaining focus, an edit elsewhere on the screen) reads a
  // local file again into a new object URL. Replacing the element's source stops it without a
  // "pause" event, so the button said "Pause" while nothing played. Playing carries over to the new
  // source from the same position.
  const heard = useRef({ playing: false, position: 0 });
  heard.current = { playing, position };
  const playedSrc = useRef(src);
  useLayoutEffect(() => {
    if (playedSrc.current === src) return;
    playedSrc.current = src;
    const el = audio.current;
    if (!el || !heard.current.playing) return;
    el.currentTime = heard.current.position;
    play(el, logTag, setPlaying);
  }, [src, logTag]);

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
        src={src}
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
