// The recording's preview in the save dialog: a slider, the times, and play and 10 s skips.
import { useLayoutEffect, useRef, useState } from 'react';
import { Pause, Play, RotateCcw, RotateCw } from 'react-feather';

import { SettledSource } from '../../lib/settledSource';

/** m:ss; "0:00" for a value that is not a finite number. */
export function formatPreviewTime(seconds: number): string {
  if (!Number.isFinite(seconds)) return '0:00';
  const t = Math.max(0, Math.floor(seconds));
  return `${Math.floor(t / 60)}:${String(t % 60).padStart(2, '0')}`;
}

const SKIP_SECONDS = 10;

/** An address to play, or a maker of one, called at the first play or seek (its URL is revoked
 *  when the player goes; null: nothing to play). */
export type PreviewSource = string | (() => Promise<string | null>);

/**
 * `lengthSeconds`, the recording's length as the recorder knows it, is shown until the audio is
 * loaded: nothing is loaded before the user plays or seeks, because the engine's player reads a
 * whole recording (an hour is 115 MB) into memory once it starts to load it.
 */
export function PreviewPlayer({ url, lengthSeconds = 0 }: { url: PreviewSource; lengthSeconds?: number }) {
  const audio = useRef<HTMLAudioElement>(null);
  const made = useRef<Promise<string | null> | null>(null);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const [duration, setDuration] = useState(lengthSeconds);

  // The element's source changes only once it has settled (see lib/settledSource); a URL made
  // here is revoked once the element has let go of it (one given as a string is its giver's).
  const madeUrl = useRef<string | null>(null);
  const [source] = useState(() => new SettledSource({ onDropped: (src) => src === madeUrl.current && URL.revokeObjectURL(src) }));
  const gone = useRef(false);
  useLayoutEffect(() => {
    if (!audio.current) return;
    gone.current = false;
    source.attach(audio.current);
    return () => {
      gone.current = true;
      source.detach();
    };
  }, [source]);
  useLayoutEffect(() => {
    if (typeof url === 'string') source.want(url);
  }, [source, url]);

  /** The element with its source in place (made at the first call when it is made on demand). */
  const ready = async (): Promise<HTMLAudioElement | null> => {
    if (typeof url !== 'string') {
      if (!made.current) {
        made.current = url().catch((err) => {
          console.warn('[save] the preview could not be loaded:', err);
          return null;
        });
        const address = await made.current;
        // Made after the dialog closed: nothing plays it.
        madeUrl.current = address;
        if (address && gone.current) URL.revokeObjectURL(address);
        else if (address) source.want(address);
      } else {
        await made.current;
      }
    }
    const el = audio.current;
    return el?.getAttribute('src') ? el : null;
  };

  const seek = async (to: number) => {
    const el = await ready();
    if (!el) return;
    const end = Number.isFinite(duration) ? duration : 0;
    el.currentTime = Math.min(end, Math.max(0, to));
    setPosition(el.currentTime);
  };
  const toggle = async () => {
    const el = await ready();
    if (!el) return;
    if (el.paused) el.play().catch((err) => console.warn('[save] preview playback failed:', err));
    else el.pause();
  };
  const readDuration = () => {
    const d = audio.current?.duration ?? 0;
    if (Number.isFinite(d) && d > 0) setDuration(d);
  };

  return (
    <div data-testid="preview" className="flex flex-col gap-2">
      <h3 className="text-[13px] font-semibold">Preview Recording</h3>
      <audio
        ref={audio}
        preload="none"
        className="hidden"
        onLoadedMetadata={readDuration}
        onDurationChange={readDuration}
        onTimeUpdate={(e) => setPosition(e.currentTarget.currentTime)}
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
      />
      <input
        type="range"
        aria-label="Position"
        min={0}
        max={duration}
        step={0.1}
        value={position}
        onChange={(e) => void seek(Number(e.target.value))}
      />
      <div className="flex justify-between text-[12px] text-app-text-secondary">
        <span data-testid="preview-position">{formatPreviewTime(position)}</span>
        <span data-testid="preview-duration">{formatPreviewTime(duration)}</span>
      </div>
      <div className="flex items-center justify-center gap-4">
        <button type="button" className="flex items-center gap-1 text-[12px]" onClick={() => void seek(position - SKIP_SECONDS)}>
          <RotateCcw size={16} /> -10s
        </button>
        <button
          type="button"
          aria-label={playing ? 'Pause' : 'Play'}
          className="flex h-10 w-10 items-center justify-center rounded-full bg-app-primary text-white"
          onClick={() => void toggle()}
        >
          {playing ? <Pause size={18} /> : <Play size={18} />}
        </button>
        <button type="button" className="flex items-center gap-1 text-[12px]" onClick={() => void seek(position + SKIP_SECONDS)}>
          +10s <RotateCw size={16} />
        </button>
      </div>
    </div>
  );
}
