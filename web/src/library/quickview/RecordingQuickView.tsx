// A recording's summary, action items, speakers and transcript in tabs over the history list.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { Download, X } from 'react-feather';

import { errorMessage } from '../../server/errors';
import { AskDraviPanel } from '../assistant/AskDraviPanel';
import { useRegenerate } from '../common/regenerate';
import { SECTION_ITEMS, type RecordingSection } from '../widgets/RecordingRowMenu';
import { RenameSpeakersDialog } from '../widgets/RenameSpeakersDialog';
import { exportTranscript } from './actions';
import { ModalLayer } from '../../ui/ModalLayer';
import { ActionsTab, SpeakersTab, SummaryTab, TranscriptTab } from './QuickViewTabs';
import { useQuickViewContent } from './useQuickViewContent';
import { useSpeakerRename } from './useSpeakerRename';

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
  const { row, segments, summary, actionItems, speakers } = useQuickViewContent(recordingId);

  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: ['recording-content', recordingId] });
    void queryClient.invalidateQueries({ queryKey: ['recording', recordingId] });
  };
  const { busy, regenerate } = useRegenerate({ row: row.data, segments, language: row.data?.language ? String(row.data.language) : undefined, setError, refresh });
  const { renaming, setRenaming, saving, rename: onRename } = useSpeakerRename(row.data, setError, refresh);

  async function onDownload() {
    try {
      await exportTranscript(row.data, segments);
    } catch (err) {
      setError(errorMessage(err, 'Failed to download transcript.'));
    }
  }

  const gen = { busy, empty: segments.length === 0, regenerate };
  let body;
  switch (tab) {
    case 'summary':
      body = <SummaryTab summary={summary} gen={gen} />;
      break;
    case 'actions':
      body = <ActionsTab actionItems={actionItems} gen={gen} />;
      break;
    case 'speakers':
      body = <SpeakersTab speakers={speakers} onRename={() => setRenaming(true)} />;
      break;
    case 'transcript':
      body = <TranscriptTab segments={segments} />;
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
