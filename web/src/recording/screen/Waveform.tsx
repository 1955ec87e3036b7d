// The last 200 audio levels as bars, oldest at the left.
import { waveformLevels } from './format';

export function Waveform({ levels, paused }: { levels: readonly number[]; paused: boolean }) {
  return (
    <div
      data-testid="waveform"
      className="flex h-[80px] w-[85%] items-center justify-center rounded-[28px] bg-[#FFF1F2] px-4"
      style={{ opacity: paused ? 0.45 : 1, transition: 'opacity 180ms ease' }}
    >
      <div className="flex h-[40px] w-full items-center overflow-hidden">
        {waveformLevels(levels).map((level, k) => (
          <div
            key={k}
            data-level={level}
            className="mx-[1px] max-w-[4px] shrink grow basis-[2px] rounded-[10px] bg-[#FF6B6B]"
            style={{
              height: Math.max(1, 4 + level * 78),
              opacity: level > 0 ? 1 : 0.25,
              transition: 'height 90ms linear, opacity 90ms linear',
            }}
          />
        ))}
      </div>
    </div>
  );
}
