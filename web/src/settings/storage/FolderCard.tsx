// The folder where this device keeps the user's recordings, with Copy and Open folder. (The
// recording detail screen's location card does the same; once it exists in the library feature,
// this card gives way to it.)
import { useEffect, useRef, useState } from 'react';
import { Check, Copy, Folder, HardDrive } from 'react-feather';

import { shortenRecordingPath } from '../../lib/recordingPaths';
import { describeError } from '../../server/errors';
import { revealFolder } from '../../server/localRecordingStorage';

const COPIED_MS = 1_500;

export function FolderCard({ title, path, createIfMissing }: { title: string; path: string; createIfMissing?: boolean }) {
  const [copied, setCopied] = useState(false);
  const [error, setError] = useState('');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const copy = async () => {
    setError('');
    try {
      await navigator.clipboard.writeText(path);
      setCopied(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch (err) {
      console.warn('[LocationCard] copy failed:', describeError(err));
      setError('Could not copy the path. Select it and copy manually.');
    }
  };

  const open = async () => {
    setError('');
    try {
      await revealFolder(path, { createIfMissing });
    } catch (err) {
      console.warn('[LocationCard] reveal failed:', describeError(err));
      setError('Could not open the folder. Copy the path and open it yourself.');
    }
  };

  return (
    <div data-testid="folder-card" className="flex flex-col gap-2 rounded-xl border border-app-border bg-app-bg p-3">
      <div className="flex items-center gap-3">
        <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg" style={{ background: '#FFF0F0' }}>
          <HardDrive size={18} color="#FF6B6B" />
        </span>
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="text-sm font-semibold text-app-text">{title}</span>
          <span title={path} className="truncate font-mono text-xs text-app-text-secondary">
            {shortenRecordingPath(path)}
          </span>
        </span>
      </div>
      <div className="flex gap-2">
        <button
          type="button"
          onClick={() => void copy()}
          className="flex flex-1 items-center justify-center gap-1 rounded-lg border border-app-border bg-app-card py-2 text-xs font-semibold text-app-text"
        >
          {copied ? <Check size={14} color="#10B981" /> : <Copy size={14} />}
          {copied ? 'Copied' : 'Copy'}
        </button>
        <button
          type="button"
          onClick={() => void open()}
          className="flex flex-1 items-center justify-center gap-1 rounded-lg bg-app-text py-2 text-xs font-semibold text-app-card"
        >
          <Folder size={14} />
          Open folder
        </button>
      </div>
      {error && <p className="text-xs text-app-primary-dark">{error}</p>}
    </div>
  );
}
