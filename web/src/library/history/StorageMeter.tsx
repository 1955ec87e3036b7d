// The platform storage meter over the history list.
import { Database } from 'react-feather';

import type { RecordingStats } from '../../server/recordingTypes';
import { formatBytes } from '../common/rules';

export interface MeterView {
  percent: number;
  colour: string;
  emphasised: boolean;
  text: string;
}

/** Null when the stats lack a limit or a used value. */
export function meterView(stats: RecordingStats | undefined): MeterView | null {
  const limit = stats?.storage_limit_bytes;
  const used = stats?.storage_used_bytes;
  if (typeof limit !== 'number' || typeof used !== 'number') return null;
  const level = stats?.storage_warning_level;
  const full = stats?.is_storage_full === true || level === 100;
  const warned = level !== undefined && level !== null;
  const colour = full ? '#EF4444' : warned ? '#F59E0B' : '#10B981';
  const percent = limit > 0 ? Math.min(100, Math.max(0, (used / limit) * 100)) : 0;
  const text = stats?.is_storage_full === true ? `Full — ${formatBytes(limit)} used` : `${formatBytes(used)} of ${formatBytes(limit)}`;
  return { percent, colour, emphasised: full || warned, text };
}

export function StorageMeter({ stats }: { stats: RecordingStats | undefined }) {
  const view = meterView(stats);
  if (!view) return null;
  return (
    <div data-testid="storage-meter" className="flex items-center gap-2 text-sm">
      <span className="flex h-7 w-7 items-center justify-center rounded-md bg-[#FFF1F2]">
        <Database size={14} color="#FF6B6B" />
      </span>
      <span>ZudavUruza</span>
      <span className="h-2 w-[2.5rem] overflow-hidden rounded-full bg-app-border">
        <span data-testid="meter-fill" className="block h-full" style={{ width: `${view.percent}%`, background: view.colour }} />
      </span>
      <span style={view.emphasised ? { color: view.colour, fontWeight: 700 } : undefined}>{view.text}</span>
    </div>
  );
}
