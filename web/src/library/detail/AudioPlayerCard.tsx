// The player's controls; the screen owns the audio element and its state.
import { Headphones, Pause, Play, RotateCcw, RotateCw, Trash2 } from 'react-feather';

import { PLAYBACK_SPEEDS } from './cardRules';

export interface AudioPlayerCardProps {
  isPlaying: boolean;
  currentPosition: number;
  totalDuration: number;
  playbackSpeed: number;
  formatTime: (s: number) => string;
  onPlayPause: () => void;
  onSkipForward: () => void;
  onSkipBackward: () => void;
  onSpeedChange: (speed: number) => void;
  onSeek: (s: number) => void;
  onDeleteAudio?: () => void;
  isDeletingAudio?: boolean;
}

export function AudioPlayerCard(p: AudioPlayerCardProps) {
  const total = p.totalDuration > 0 ? p.totalDuration : 0;
  const value = Math.min(p.currentPosition, total);
  const filled = total > 0 ? Math.min(100, (p.currentPosition / total) * 100) : 0;
  return (
    <section data-testid="audio-player" className="rounded-2xl border border-[#E5E7EB] bg-white p-4">
      <header className="mb-3 flex items-center gap-2">
        <Headphones size={18} color="#FF6B6B" />
        <h2 className="flex-1 font-semibold text-[#111827]">Audio Playback</h2>
        {p.onDeleteAudio && (
          <button type="button" title="Delete audio file" aria-label="Delete audio file" disabled={p.isDeletingAudio} onClick={p.onDeleteAudio}>
            <Trash2 size={18} color="#EF4444" />
          </button>
        )}
      </header>
      <input
        type="range"
        aria-label="Position"
        min={0}
        max={total}
        step={0.1}
        value={value}
        onChange={(e) => p.onSeek(Number(e.target.value))}
        className="w-full"
        style={{ background: `linear-gradient(to right, #FF6B6B ${filled}%, #F3F4F6 ${filled}%)` }}
      />
      <div className="flex justify-between text-[12px] text-[#6B7280]">
        <span data-testid="position">{p.formatTime(p.currentPosition)}</span>
        <span data-testid="total">{p.formatTime(total)}</span>
      </div>
      <div className="mt-3 flex items-center justify-center gap-6">
        <button type="button" aria-label="Back 10s" className="flex flex-col items-center text-[12px]" onClick={p.onSkipBackward}>
          <RotateCcw size={20} /> Back 10s
        </button>
        <button
          type="button"
          aria-label={p.isPlaying ? 'Pause' : 'Play'}
          className="flex h-16 w-16 items-center justify-center rounded-full bg-[#FF6B6B]"
          onClick={p.onPlayPause}
        >
          {p.isPlaying ? <Pause size={26} color="white" fill="white" /> : <Play size={26} color="white" fill="white" />}
        </button>
        <button type="button" aria-label="Forward 10s" className="flex flex-col items-center text-[12px]" onClick={p.onSkipForward}>
          <RotateCw size={20} /> Forward 10s
        </button>
      </div>
      <p className="mt-3 text-[12px] text-[#6B7280]">Playback Speed</p>
      <div className="mt-1 flex flex-wrap gap-2">
        {PLAYBACK_SPEEDS.map((s) => (
          <button
            key={s}
            type="button"
            aria-pressed={s === p.playbackSpeed}
            className={'rounded-full px-3 py-1 text-[12px] ' + (s === p.playbackSpeed ? 'bg-[#FF6B6B] text-white' : 'bg-[#F3F4F6] text-[#374151]')}
            onClick={() => p.onSpeedChange(s)}
          >
            {s}x
          </button>
        ))}
      </div>
    </section>
  );
}
