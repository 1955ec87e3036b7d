// The recording's preview in the save dialog: a slider, the times, and play and 10 s skips.
import { useRef, useState } from 'react';
import { Pause, Play, RotateCcw, RotateCw } from 'react-feather';

/** m:ss; "0:00" for a value that is not a finite number. */
export function formatPreviewTime(seconds: number): string {
  if (!Number.isFinite(seconds)) return '0:00';
  const t = Math.max(0, Math.floor(seconds));
  return `${Math.floor(t / 60)}:${String(t % 60).padStart(2, '0')}`;
}

const SKIP_SECONDS = 10;

/**
 * `lengthSeconds`, the recording's length as the recorder knows it, is shown until the audio is
 * loaded: nothing is loaded before the user plays or seeks, because the engine's player reads a
 * whole recording (an hour is 115 MB) into memory once it starts to load it.
 */
export function PreviewPlayer({ url, lengthSeconds = 0 }: { url: string; lengthSeconds?: number }) {
  const audio = useRef<HTMLAudioElement>(null);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const [duration, setDuration] = useState(lengthSeconds);

  const seek = (to: number) => {
    const el = audio.current;
    if (!el) return;
    const end = Number.isFinite(duration) ? duration : 0;
    el.currentTime = Math.min(end, Math.max(0, to));
    setPosition(el.currentTime);
  };
  const toggle = () => {
    const el = audio.current;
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
        src={url}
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
        onChange={(e) => seek(Number(e.target.value))}
      />
      <div className="flex justify-between text-[12px] text-app-text-secondary">
        <span data-testid="preview-position">{formatPreviewTime(position)}</span>
        <span data-testid="preview-duration">{formatPreviewTime(duration)}</span>
      </div>
      <div className="flex items-center justify-center gap-4">
        <button type="button" className="flex items-center gap-1 text-[12px]" onClick={() => seek(position - SKIP_SECONDS)}>
          <RotateCcw size={16} /> -10s
        </button>
        <button
          type="button"
          aria-label={playing ? 'Pause' : 'Play'}
          className="flex h-10 w-10 items-center justify-center rounded-full bg-app-primary text-white"
          onClick={toggle}
        >
          {playing ? <Pause size={18} /> : <Play size={18} />}
        </button>
        <button type="button" className="flex items-center gap-1 text-[12px]" onClick={() => seek(position + SKIP_SECONDS)}>
          +10s <RotateCw size={16} />
        </button>
      </div>
    </div>
  );
}
