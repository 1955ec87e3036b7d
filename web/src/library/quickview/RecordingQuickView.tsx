// A recording's summary, action items, speakers and transcript in tabs over the history list.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { CheckSquare, Download, Users, X } from 'react-feather';

import { errorMessage } from '../../server/errors';
import { getRecordingContent } from '../../server/recordingContent';
import { getRecording } from '../../server/recordingsApi';
import { normalizeSegments } from '../../server/transcript';
import { AskDraviPanel } from '../assistant/AskDraviPanel';
import { useRegenerate, type RegenerateKind } from '../common/regenerate';
import { formatMmSs, speakersOf } from '../common/rules';
import { MarkdownLiteText } from '../widgets/markdown';
import { SECTION_ITEMS, type RecordingSection } from '../widgets/RecordingRowMenu';
import { RenameSpeakersDialog } from '../widgets/RenameSpeakersDialog';
import { exportTranscript, renameSpeakers } from './actions';
import { ModalLayer } from '../../ui/ModalLayer';

export interface RecordingQuickViewProps {
  recordingId: string;
  initialSection: RecordingSection;
  onClose: () => void;
  onOpenFull: () => void;
}

export function RecordingQuickView({ recordingId, initialSection, onClose, onOpenFull }: RecordingQuickViewProps) {
  const queryClient = useQueryClient();
  const [tab, setTab] = useState<RecordingSection>(initialSection);
  const [error, setError] = useState<string | null>(null);
  const [renaming, setRenaming] = useState(false);
  const [saving, setSaving] = useState(false);

  const row = useQuery({ queryKey: ['recording', recordingId], queryFn: () => getRecording(recordingId) });
  const content = useQuery({
    queryKey: ['recording-content', recordingId, row.data?.file_location],
    queryFn: () => getRecordingContent(row.data!),
    enabled: !!row.data,
    retry: false,
  });
  const data = content.data?.transcript_data;
  const rawSegments = data?.segments;
  const segments = useMemo(() => normalizeSegments(rawSegments), [rawSegments]);
  const summary = typeof data?.summary === 'string' ? data.summary : null;
  const actionItems = Array.isArray(data?.action_items) ? data.action_items.filter((a): a is string => typeof a === 'string') : [];
  const speakers = speakersOf(segments);

  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: ['recording-content', recordingId] });
    void queryClient.invalidateQueries({ queryKey: ['recording', recordingId] });
  };
  const { busy, regenerate } = useRegenerate({ row: row.data, segments, language: row.data?.language ? String(row.data.language) : undefined, setError, refresh });

  async function onRename(mapping: Record<string, string>) {
    const r = row.data;
    if (Object.keys(mapping).length === 0 || !r?.transcript_location) {
      setRenaming(false);
      return;
    }
    setSaving(true);
    try {
      await renameSpeakers(r, mapping);
      setRenaming(false);
      refresh();
    } catch (err) {
      setError(errorMessage(err, 'Could not rename speakers.'));
    } finally {
      setSaving(false);
    }
  }

  async function onDownload() {
    try {
      await exportTranscript(row.data, segments);
    } catch (err) {
      setError(errorMessage(err, 'Failed to download transcript.'));
    }
  }

  const regenerateButton = (kind: RegenerateKind) => (
    <div className="mb-2 flex justify-end">
      <button
        type="button"
        disabled={busy !== null || segments.length === 0}
        className="rounded-md border border-app-border px-3 py-1 text-sm disabled:opacity-50"
        onClick={() => void regenerate(kind)}
      >
        {busy === kind ? 'Regenerating…' : 'Regenerate'}
      </button>
    </div>
  );

  let body;
  switch (tab) {
    case 'summary':
      body = (
        <>
          {regenerateButton('summary')}
          <div className="rounded-lg bg-app-bg p-3" data-testid="summary-box">
            {summary ? <MarkdownLiteText text={summary} /> : <p className="text-app-text-secondary">No summary available</p>}
          </div>
        </>
      );
      break;
    case 'actions':
      body = (
        <>
          {regenerateButton('action-items')}
          <div className="rounded-lg bg-app-bg p-3">
            {actionItems.length === 0 ? (
              <p className="text-app-text-secondary">No action items found</p>
            ) : (
              <ul className="flex flex-col gap-2">
                {actionItems.map((item, i) => (
                  <li key={i} className="flex items-start gap-2">
                    <CheckSquare size={16} className="mt-1 shrink-0" />
                    <MarkdownLiteText text={item} />
                  </li>
                ))}
              </ul>
            )}
          </div>
        </>
      );
      break;
    case 'speakers':
      body = (
        <>
          <div className="mb-2 flex justify-end">
            <button type="button" disabled={speakers.length === 0} className="rounded-md border border-app-border px-3 py-1 text-sm disabled:opacity-50" onClick={() => setRenaming(true)}>
              Rename
            </button>
          </div>
          {speakers.length === 0 ? (
            <p className="text-app-text-secondary">No speakers identified</p>
          ) : (
            <ul className="flex flex-col gap-2" data-testid="speaker-list">
              {speakers.map((s) => (
                <li key={s} className="flex items-center gap-2">
                  <Users size={16} /> {s}
                </li>
              ))}
            </ul>
          )}
        </>
      );
      break;
    case 'transcript':
      body =
        segments.length === 0 ? (
          <p className="text-app-text-secondary">No transcript available</p>
        ) : (
          <ul className="flex flex-col gap-2" data-testid="transcript-lines">
            {segments.map((s, i) => (
              <li key={i} className="flex gap-3">
                {typeof s.start === 'number' && <span className="w-12 shrink-0 text-sm text-app-text-secondary">{formatMmSs(s.start)}</span>}
                <span>
                  {s.speaker !== undefined && s.speaker !== null && s.speaker !== '' && <strong className="mr-1">{String(s.speaker)}</strong>}
                  {s.text}
                </span>
              </li>
            ))}
          </ul>
        );
      break;
    default:
      body = row.data ? <AskDraviPanel recordingTitle={row.data.file_name ?? ''} segments={segments} defaultOpen /> : null;
  }

  return (
    <ModalLayer>
      <div data-testid="quick-view-overlay" className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" onClick={onClose}>
        <div
          role="dialog"
          aria-label="Quick view"
          className="flex h-[85vh] w-full max-w-[42rem] flex-col rounded-2xl bg-app-card shadow-2xl"
          onClick={(e) => e.stopPropagation()}
        >
          <header className="flex items-center gap-2 border-b border-app-border p-4">
            <button
              type="button"
              title="Open full recording"
              className="min-w-0 flex-1 truncate text-left text-lg font-bold hover:underline"
              onClick={() => {
                onClose();
                onOpenFull();
              }}
            >
              {row.data?.file_name ?? 'Recording'}
            </button>
            {tab === 'transcript' && segments.length > 0 && (
              <button type="button" title="Download transcript" aria-label="Download transcript" className="rounded-md p-2 hover:bg-app-hover" onClick={() => void onDownload()}>
                <Download size={18} />
              </button>
            )}
            <button type="button" aria-label="Close" className="rounded-md p-2 hover:bg-app-hover" onClick={onClose}>
              <X size={18} />
            </button>
          </header>
          <nav className="flex flex-wrap gap-2 p-3" role="tablist">
            {SECTION_ITEMS.map(({ section, label, Icon }) => (
              <button
                key={section}
                type="button"
                role="tab"
                aria-selected={tab === section}
                className={'flex items-center gap-1 rounded-full px-3 py-1 text-sm ' + (tab === section ? 'bg-app-primary text-white' : 'bg-app-bg')}
                onClick={() => setTab(section)}
              >
                <Icon size={14} /> {label}
              </button>
            ))}
          </nav>
          <div className="min-h-0 flex-1 overflow-y-auto p-4">
            {error && <p className="mb-2 text-app-primary-dark" data-testid="quick-view-error">{error}</p>}
            {body}
          </div>
          {renaming && <RenameSpeakersDialog speakers={speakers} saving={saving} onCancel={() => setRenaming(false)} onSave={(m) => void onRename(m)} />}
        </div>
      </div>
    </ModalLayer>
  );
}
