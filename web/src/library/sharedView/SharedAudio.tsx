// The shared recording's audio: a hidden element, its state and the player's controls. Nothing
// here can delete or fetch the audio again; a failure only shows under the player.
import { forwardRef, useEffect, useImperativeHandle, useRef, useState } from 'react';

import { AudioPlayerCard } from '../detail/AudioPlayerCard';
import { formatPlaybackTime } from '../detail/cardRules';
import { HiddenAudio, playFailureText } from '../detail/HiddenAudio';
import { clampSkip } from './sharedView';

export interface SharedAudioHandle {
  seek(seconds: number): void;
}

interface Props {
  url: string;
  /** The share's own duration in seconds (0 when unknown), used until the audio reports its own. */
  duration: number;
  onPosition: (seconds: number) => void;
}

export const SharedAudio = forwardRef<SharedAudioHandle, Props>(function SharedAudio({ url, duration, onPosition }, ref) {
  const audio = useRef<HTMLAudioElement>(null);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const [loaded, setLoaded] = useState(0);
  const [speed, setSpeed] = useState(1);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (audio.current) audio.current.playbackRate = speed;
  }, [speed, url]);

  const total = loaded || duration;
  const seek = (seconds: number) => {
    const s = Number.isFinite(seconds) ? seconds : 0;
    if (audio.current) audio.current.currentTime = s;
    setPosition(s);
    onPosition(s);
  };
  useImperativeHandle(ref, () => ({ seek }));
  const skip = (step: number) => seek(clampSkip(audio.current?.currentTime ?? position, step, total));

  return (
    <>
      <HiddenAudio
        ref={audio}
        src={url}
        onDuration={setLoaded}
        onPosition={(t) => {
          setPosition(t);
          onPosition(t);
        }}
        onPlaying={setPlaying}
        onCanPlay={() => setError(null)}
        onFailure={(code) => setError(playFailureText(code))}
      />
      <AudioPlayerCard
        isPlaying={playing}
        currentPosition={position}
        totalDuration={total}
        playbackSpeed={speed}
        formatTime={formatPlaybackTime}
        onPlayPause={() => {
          const el = audio.current;
          if (!el) return;
          if (playing) el.pause();
          else el.play().catch((err) => console.warn('[shared] play refused:', err instanceof Error ? err.message : String(err)));
        }}
        onSkipBackward={() => skip(-10)}
        onSkipForward={() => skip(10)}
        onSpeedChange={setSpeed}
        onSeek={seek}
      />
      {error && (
        <p role="alert" className="rounded-xl border border-[#FECACA] bg-[#FEF2F2] p-3 text-[13px] text-[#EF4444]">
          {error}
        </p>
      )}
    </>
  );
});
