// The recording's title (with its editor), facts, chips and id.
import { useState } from 'react';
import { Check, Cloud, Copy, Edit2, HardDrive, X } from 'react-feather';

import { parentFolder } from '../../lib/recordingPaths';
import { cloudLocationLabel, recordedOnLabel } from '../../server/recordingLabels';
import type { RecordingRow } from '../../server/recordingTypes';
import { formatRecordingDate, recordingTypeLabel } from './cardRules';
import { LocationCard } from './LocationCard';
import { useCopied } from './useCopied';

export interface InfoCardProps {
  fileName: string;
  recordingId: string;
  createdAt?: string;
  duration: number;
  tags: string[];
  formatTime: (s: number) => string;
  recordingType?: string;
  isRefined: boolean;
  onRename?: (name: string) => Promise<void>;
  recording: RecordingRow;
  /** The recording's files were found on this device: the folder card shows where. */
  localFilesPresent?: boolean;
}

export function InfoCard({ fileName, recordingId, createdAt, duration, tags, formatTime, recordingType, isRefined, onRename, recording, localFilesPresent = false }: InfoCardProps) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(fileName);
  const [saving, setSaving] = useState(false);
  const [copied, markCopied] = useCopied(1500);

  const cancel = () => {
    setText(fileName);
    setEditing(false);
  };
  const save = async () => {
    const name = text.trim();
    if (!name || name === fileName || !onRename) {
      setEditing(false);
      return;
    }
    setSaving(true);
    try {
      await onRename(name);
      setEditing(false);
    } catch {
      // The editor stays open; the user may try again or cancel.
    } finally {
      setSaving(false);
    }
  };
  const copyId = async () => {
    try {
      await navigator.clipboard.writeText(recordingId);
      markCopied();
    } catch (err) {
      console.error('[InfoCard] could not copy the recording id:', err);
    }
  };

  const audioPath = recording.file_location === 'local' && typeof recording.file_url === 'string' ? recording.file_url : null;
  const transcriptPath = typeof recording.transcript_location === 'string' ? recording.transcript_location : null;
  const folder = localFilesPresent ? parentFolder(audioPath ?? transcriptPath) : null;

  const facts = [
    createdAt ? formatRecordingDate(createdAt) : null,
    formatTime(duration),
    folder ? null : recording.file_location === 'local' ? (
      <span key="place" className="inline-flex items-center gap-1">
        <HardDrive size={13} /> Local
      </span>
    ) : (
      <span key="place" className="inline-flex items-center gap-1 text-[#0078D4]">
        <Cloud size={13} /> {cloudLocationLabel(recording)}
      </span>
    ),
    recordedOnLabel(recording.source, recording.source_platform),
  ].filter((f) => f !== null);

  return (
    <section data-testid="info-card" className="rounded-2xl border border-[#E5E7EB] bg-white p-4">
      <div className="flex items-center gap-2">
        {editing ? (
          <>
            <input
              aria-label="Recording name"
              autoFocus
              className="min-w-0 flex-1 rounded-lg border border-[#E5E7EB] px-2 py-1 text-[20px] font-bold"
              value={text}
              onChange={(e) => setText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') void save();
                if (e.key === 'Escape') cancel();
              }}
            />
            <button type="button" aria-label="Save name" disabled={saving} onClick={() => void save()}>
              <Check size={20} color="#10B981" />
            </button>
            <button type="button" aria-label="Cancel rename" onClick={cancel}>
              <X size={20} color="#EF4444" />
            </button>
          </>
        ) : (
          <>
            <h2 className="truncate text-[24px] font-bold text-[#111827]">{fileName}</h2>
            {onRename && (
              <button
                type="button"
                title="Rename"
                aria-label="Rename"
                onClick={() => {
                  setText(fileName);
                  setEditing(true);
                }}
              >
                <Edit2 size={18} color="#6B7280" />
              </button>
            )}
          </>
        )}
        <span className="ml-auto shrink-0 rounded-full bg-[#F5F3FF] px-2 py-0.5 text-[12px] text-[#6D28D9]">{recordingTypeLabel(recordingType)}</span>
      </div>
      <p className="mt-2 flex flex-wrap items-center gap-x-2 text-[13px] text-[#6B7280]">
        {facts.map((f, i) => (
          <span key={i} className="inline-flex items-center gap-2">
            {i > 0 && <span className="text-[#D1D5DB]">•</span>}
            {f}
          </span>
        ))}
      </p>
      {(isRefined || tags.length > 0) && (
        <div className="mt-2 flex flex-wrap gap-2 text-[12px]">
          {isRefined && <span className="rounded-full bg-[#FDF4FF] px-2 py-0.5 text-[#A21CAF]">✨ Refined Transcript</span>}
          {tags.map((t) => (
            <span key={t} className="rounded-full bg-[#F3F4F6] px-2 py-0.5 text-[#4B5563]">
              {t}
            </span>
          ))}
        </div>
      )}
      {folder && (
        <div className="mt-3">
          <LocationCard title="Saved on this device" path={folder} revealPath={audioPath ?? folder} />
        </div>
      )}
      <div className="mt-3 flex items-center gap-2 text-[12px] text-[#6B7280]">
        <span>Recording ID</span>
        <code data-testid="recording-id" className="select-text font-mono text-[#374151]">
          {recordingId}
        </code>
        <button type="button" title="Copy Recording ID" aria-label="Copy Recording ID" onClick={() => void copyId()}>
          {copied ? <Check size={14} color="#10B981" /> : <Copy size={14} />}
        </button>
      </div>
    </section>
  );
}
