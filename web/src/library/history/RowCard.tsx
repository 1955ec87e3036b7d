// One recording in the history list.
import { Calendar, Clock, Cloud, HardDrive, Share2, UploadCloud } from 'react-feather';

import { cloudLocationLabel, LOCAL_THIS_DEVICE_LABEL, localOtherDeviceLabel } from '../../server/recordingLabels';
import type { RecordingRow } from '../../server/recordingTypes';
import { formatDuration, formatRowDate, rowTags } from '../common/rules';
import { RecordingRowMenu, type RecordingSection } from '../widgets/RecordingRowMenu';
import { SourceBadge } from '../widgets/SourceBadge';

export const OTHER_DEVICE_TIP = 'Saved on another device. Open it on that device.';

function typeLabel(type: unknown): string {
  return type === 'pre-recorded' ? 'Pre Recorded' : 'Live Recorded';
}

function Location({ row }: { row: RecordingRow }) {
  if (row.pending_sync) {
    return (
      <span className="flex items-center gap-1 text-[#B45309]">
        <UploadCloud size={14} /> Waiting to sync
      </span>
    );
  }
  if (row.file_location === 'local') {
    return (
      <span className="flex items-center gap-1">
        <HardDrive size={14} /> {row.is_on_other_device ? localOtherDeviceLabel(row) : LOCAL_THIS_DEVICE_LABEL}
      </span>
    );
  }
  return (
    <span className="flex items-center gap-1">
      <Cloud size={14} /> {cloudLocationLabel(row, { compact: true })}
    </span>
  );
}

export interface RowCardProps {
  row: RecordingRow;
  onOpen: () => void;
  onSection: (s: RecordingSection) => void;
  onDelete: () => void;
  onShare: () => void;
}

export function RowCard({ row, onOpen, onSection, onDelete, onShare }: RowCardProps) {
  const tags = rowTags(row);
  const elsewhere = row.is_on_other_device === true;
  return (
    <li
      data-testid="recording-row"
      data-id={String(row.id)}
      title={elsewhere ? OTHER_DEVICE_TIP : undefined}
      style={elsewhere ? { opacity: 0.7 } : undefined}
      className="flex cursor-pointer items-start gap-3 rounded-xl border border-app-border bg-app-card p-4 hover:bg-app-hover"
      onClick={onOpen}
    >
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <span data-testid="row-name" className="truncate text-lg font-bold">{row.file_name}</span>
        <span className="flex flex-wrap items-center gap-x-3 gap-y-1 text-sm text-app-text-secondary">
          <span className="flex items-center gap-1">
            <Calendar size={14} /> {formatRowDate(row.created_at)}
          </span>
          <span className="flex items-center gap-1">
            <Clock size={14} /> {formatDuration(row.duration)}
          </span>
          <span data-testid="row-location"><Location row={row} /></span>
          <SourceBadge source={row.source} platform={row.source_platform} />
        </span>
        <span className="flex flex-wrap gap-1 text-xs">
          <span className="rounded-full border border-[#DDD6FE] bg-[#F5F3FF] px-2 py-0.5 text-[#6D28D9]">{typeLabel(row.recording_type)}</span>
          {tags.slice(0, 3).map((t) => (
            <span key={t} className="rounded-full border border-app-border px-2 py-0.5">{t}</span>
          ))}
          {tags.length > 3 && <span className="rounded-full border border-app-border px-2 py-0.5">…</span>}
        </span>
      </div>
      {!elsewhere && (
        <div className="flex items-center gap-1" onClick={(e) => e.stopPropagation()}>
          <button type="button" title="Share" aria-label="Share" className="rounded-lg p-2 hover:bg-app-hover" onClick={onShare}>
            <Share2 size={18} />
          </button>
          <RecordingRowMenu onOpenSection={onSection} onDelete={onDelete} />
        </div>
      )}
    </li>
  );
}
