// A folder on this device with Copy and Open folder: on a recording's page, where its files are, and
// in the settings, where the user's recordings are kept.
import { useState } from 'react';
import { Check, Copy, Folder, HardDrive } from 'react-feather';

import { shortenRecordingPath } from '../../lib/recordingPaths';
import { describeError } from '../../server/errors';
import { revealFolder } from '../../server/localRecordingStorage';
import { useCopied } from './useCopied';

export type LocationCardTone = 'neutral' | 'app';

/** The classes of each part, per tone: "neutral" fixed greys, "app" the page theme's colours. */
export const LOCATION_CARD_TONES: Record<
  LocationCardTone,
  { box: string; title: string; path: string; secondary: string; primary: string; error: string }
> = {
  neutral: {
    box: 'border-[#EEF0F3] bg-[#F8F9FB]',
    title: 'text-[#111827]',
    path: 'text-[#6B7280]',
    secondary: 'border-[#E5E7EB] bg-white text-[#111827]',
    primary: 'bg-[#111827] text-white',
    error: 'text-[#EF4444]',
  },
  app: {
    box: 'border-app-border bg-app-bg',
    title: 'text-app-text',
    path: 'text-app-text-secondary',
    secondary: 'border-app-border bg-app-card text-app-text',
    primary: 'bg-app-text text-app-card',
    error: 'text-app-primary-dark',
  },
};

export interface LocationCardProps {
  title: string;
  path: string;
  /** What "Open folder" shows (a file is selected in its folder); the path itself when absent. */
  revealPath?: string;
  createIfMissing?: boolean;
  tone?: LocationCardTone;
}

export function LocationCard({ title, path, revealPath, createIfMissing, tone = 'neutral' }: LocationCardProps) {
  const [copied, markCopied] = useCopied(1_500);
  const [error, setError] = useState('');
  const t = LOCATION_CARD_TONES[tone];

  const copy = async () => {
    setError('');
    try {
      await navigator.clipboard.writeText(path);
      markCopied();
    } catch (err) {
      console.warn('[LocationCard] copy failed:', describeError(err));
      setError('Could not copy the path. Select it and copy manually.');
    }
  };

  const open = async () => {
    setError('');
    try {
      await revealFolder(revealPath ?? path, { createIfMissing });
    } catch (err) {
      console.warn('[LocationCard] reveal failed:', describeError(err));
      setError('Could not open the folder. Copy the path and open it yourself.');
    }
  };

  return (
    <div data-testid="location-card" className={`flex flex-col gap-2 rounded-xl border p-3 ${t.box}`}>
      <div className="flex items-center gap-3">
        <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg" style={{ background: '#FFF0F0' }}>
          <HardDrive size={18} color="#FF6B6B" />
        </span>
        <span className="flex min-w-0 flex-1 flex-col">
          <span className={`text-sm font-semibold ${t.title}`}>{title}</span>
          <span title={path} className={`truncate font-mono text-xs ${t.path}`}>
            {shortenRecordingPath(path)}
          </span>
        </span>
      </div>
      <div className="flex gap-2">
        <button
          type="button"
          onClick={() => void copy()}
          className={`flex flex-1 items-center justify-center gap-1 rounded-lg border py-2 text-xs font-semibold ${t.secondary}`}
        >
          {copied ? <Check size={14} color="#10B981" /> : <Copy size={14} />}
          {copied ? 'Copied' : 'Copy'}
        </button>
        <button
          type="button"
          onClick={() => void open()}
          className={`flex flex-1 items-center justify-center gap-1 rounded-lg py-2 text-xs font-semibold ${t.primary}`}
        >
          <Folder size={14} />
          Open folder
        </button>
      </div>
      {error && <p className={`text-xs ${t.error}`}>{error}</p>}
    </div>
  );
}
