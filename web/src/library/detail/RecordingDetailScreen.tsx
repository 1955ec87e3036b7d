// One recording's page: its cards, its player and every action on it.
import { useQueryClient } from '@tanstack/react-query';
import { useMemo, useRef, useState } from 'react';
import { AlertTriangle } from 'react-feather';
import { useNavigate, useParams, useSearchParams } from 'react-router';

import { errorMessage, cloudErrorText } from '../../server/errors';
import { isOnGoogleDrive, isOnOneDrive } from '../../server/recordingLabels';
import { invalidateRecordings, renameRecording } from '../../server/recordingsApi';
import { normalizeSegments } from '../../server/transcript';
import { AlertDialog } from '../../ui/AlertDialog';
import { ScreenHeader } from '../../ui/ScreenHeader';
import { AskDraviPanel } from '../assistant/AskDraviPanel';
import { actionItemsNoneFound, canGenerateActionItems, canGenerateSummary, contentActionItems, contentSummary } from '../common/cleanRules';
import { useRegenerate } from '../common/regenerate';
import { rowTags, speakersOf } from '../common/rules';
import { renameSpeakers } from '../quickview/actions';
import { RenameSpeakersDialog } from '../widgets/RenameSpeakersDialog';
import { AttachmentsSection } from './AttachmentsSection';
import { AudioBlock, type AudioBlockHandle } from './AudioBlock';
import { contentLanguageOf, formatPlaybackTime, isNonEnglishLanguage } from './cardRules';
import { DeleteRecordingButton, useDeleteActions } from './deleteActions';
import { InfoCard } from './InfoCard';
import { MoveToCloudButton } from './MoveToCloudButton';
import { RefineBanner } from './RefineBanner';
import { ActionItemsCard, SummaryCard } from './TextCards';
import { TranscriptCard } from './TranscriptCard';
import { useDetailData, usableId } from './useDetailData';
import { useRefine } from './useRefine';
import { useSectionScroll } from './useSectionScroll';
import { useTranslation } from './useTranslation';

const CONTENT_FALLBACK = "Could not load this recording's transcript, summary, or audio.";

/** The route's screen: a recording's page starts afresh for each recording, so nothing of the
 *  previous one (a refine's banner, an open editor, an error) is shown on it or moves its layout
 *  when it ends. */
export function RecordingDetailScreen() {
  const id = usableId(useParams().id);
  return <RecordingDetail key={id} id={id} />;
}

function RecordingDetail({ id }: { id: string }) {
  const [search] = useSearchParams();
  const section = search.get('section');
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const { rowQuery, row, content, notAvailableHere, localFilesPresent } = useDetailData(id);
  const [error, setError] = useState<string | null>(null);
  const [position, setPosition] = useState(0);
  const player = useRef<AudioBlockHandle>(null);
  const [editingSpeakers, setEditingSpeakers] = useState(false);
  const [savingSpeakers, setSavingSpeakers] = useState(false);

  const data = content.data?.transcript_data;
  // Kept stable between renders: the assistant panel indexes again when its segments change.
  const rawSegments = data?.segments;
  const segments = useMemo(() => normalizeSegments(rawSegments), [rawSegments]);
  const summary = contentSummary(data?.summary);
  const actionItems = contentActionItems(data?.action_items);
  const speakers = speakersOf(segments);
  const refined = data?.isRefined === true || data?.is_refined === true || speakers.length > 1;
  const noneFound = actionItemsNoneFound({ actionItems, summary });
  const contentLanguage = contentLanguageOf(data?.original_language, row?.original_language, row?.language);

  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: ['recording-content', id] });
    void queryClient.invalidateQueries({ queryKey: ['recording', id] });
  };
  const { busy, regenerate } = useRegenerate({ row, segments, language: contentLanguage, setError, refresh });
  const audioUrl = content.data?.audio_url ?? null;
  const refine = useRefine({ id, row, audioUrl, contentLanguage, setError });
  const translation = useTranslation({ id, row, summary, actionItems, contentLanguage, setError });
  const canTranslate = isNonEnglishLanguage(contentLanguage);
  const del = useDeleteActions({ id, row, setError, refresh, onAudioGone: () => player.current?.stop() });

  // A recording kept here relabels its own transcript file, all labels at once; others ask the server.
  const saveSpeakers = async (mapping: Record<string, string>) => {
    if (!row?.transcript_location || Object.keys(mapping).length === 0) return setEditingSpeakers(false);
    setSavingSpeakers(true);
    try {
      await renameSpeakers(row, mapping);
      setEditingSpeakers(false);
      refresh();
    } catch (err) {
      setError(errorMessage(err, 'Could not rename speakers.'));
    } finally {
      setSavingSpeakers(false);
    }
  };

  useSectionScroll(section, !!row);

  if (id !== '' && rowQuery.isPending) return <p className="p-6 text-app-text-secondary">Loading Details...</p>;
  if (!row) return <p className="p-6 text-[#EF4444]">Could not load this recording.</p>;

  const header = <ScreenHeader title="Recording Details" onBack={() => navigate('/history')} />;
  if (notAvailableHere) {
    return (
      <div className="flex h-full flex-col bg-[#F9FAFB]">
        {header}
        <div className="mx-auto mt-8 max-w-[672px] rounded-2xl border border-[#E5E7EB] bg-white p-6 text-center">
          <p className="font-bold text-[#111827]">Not available on this device</p>
          <p className="mt-2 text-[14px] text-[#6B7280]">
            This recording was saved locally on a different device. Its transcript, summary, and audio only exist there — open it on the device it was recorded on to view its content.
          </p>
        </div>
      </div>
    );
  }

  const contentSettled = !content.isPending || content.isError;
  const onDrive = isOnGoogleDrive(row) || isOnOneDrive(row);

  return (
    <div className="flex h-full flex-col bg-[#F9FAFB]">
      {header}
      <main className="flex-1 overflow-y-auto">
        <div className="mx-auto flex max-w-[672px] flex-col gap-4 p-4">
          {error && (
            <div role="alert" className="flex items-start gap-2 rounded-xl border border-[#FECACA] bg-[#FEF2F2] p-3 text-[14px] text-[#EF4444]">
              <p className="flex-1">{error}</p>
              <button type="button" onClick={() => setError(null)}>
                Dismiss
              </button>
            </div>
          )}
          {content.isError &&
            (onDrive ? (
              <AlertDialog
                type="error"
                title="Cloud Sync Issue"
                message={cloudErrorText(errorMessage(content.error, CONTENT_FALLBACK))}
                buttons={[{ label: 'OK', style: 'primary', onClick: () => navigate('/history') }]}
                onClose={() => navigate('/history')}
              />
            ) : (
              <div className="flex items-start gap-2 rounded-xl border border-[#FECACA] bg-[#FEF2F2] p-3 text-[14px] text-[#EF4444]">
                <p className="flex-1">{errorMessage(content.error, CONTENT_FALLBACK)}</p>
                <button type="button" onClick={() => void content.refetch()}>
                  Retry
                </button>
              </div>
            ))}
          {refine.refining && <RefineBanner stage={refine.stage} progress={refine.progress} />}
          <InfoCard
            fileName={row.file_name ?? ''}
            recordingId={id}
            createdAt={row.created_at}
            duration={row.duration ?? 0}
            tags={rowTags(row)}
            formatTime={formatPlaybackTime}
            recordingType={typeof row.recording_type === 'string' ? row.recording_type : undefined}
            isRefined={refined}
            recording={row}
            localFilesPresent={localFilesPresent}
            onRename={async (name) => {
              await renameRecording(id, name);
              void queryClient.invalidateQueries({ queryKey: ['recording', id] });
              void queryClient.invalidateQueries({ queryKey: ['recordings'] });
            }}
          />
          {!del.audioDeleted && audioUrl && (
            <AudioBlock
              ref={player}
              audioUrl={audioUrl}
              fileName={row.file_name ?? ''}
              rowDuration={row.duration ?? 0}
              onPosition={setPosition}
              onDeleteAudio={refine.refining ? undefined : del.askDeleteAudio}
              isDeletingAudio={del.deletingAudio}
            />
          )}
          {del.audioDeleted && (
            <p className="rounded-xl bg-[#F3F4F6] p-3 text-[13px] text-[#6B7280]">
              The audio recording has been permanently deleted. Your transcript, summary and action items are still available.
            </p>
          )}
          {!del.audioDeleted && contentSettled && !audioUrl && row.file_location === 'local' && (
            <p className="rounded-xl bg-[#F3F4F6] p-3 text-[13px] text-[#6B7280]">
              This recording's audio file could not be found on this device. Your transcript, summary and action items are still shown below.
            </p>
          )}
          {content.isPending ? (
            <p className="text-[14px] text-[#6B7280]">Loading transcript…</p>
          ) : (
            <TranscriptCard
              segments={segments}
              title={refined ? 'Refined Transcript' : 'Transcript'}
              hideSpeaker={!refined}
              currentPosition={position}
              formatTime={formatPlaybackTime}
              onSeek={(s) => player.current?.seek(s)}
              speakers={speakers}
              onRenameSpeakers={refined ? () => setEditingSpeakers(true) : undefined}
              isBusy={savingSpeakers}
              refineButton={
                refined || del.audioDeleted
                  ? undefined
                  : {
                      label: refine.refining ? 'Refining...' : segments.length > 0 ? 'Refine Transcript' : 'Generate Transcript',
                      isRefining: refine.refining,
                      onPress: () => void refine.start(),
                    }
              }
            />
          )}
          {contentSettled && segments.length === 0 && !refined && (
            <p className="flex items-center gap-1 text-[12px] text-[#B45309]">
              <AlertTriangle size={13} /> Transcript may have gaps due to your bad network
            </p>
          )}
          <SummaryCard
            isSummarizing={busy === 'summary'}
            summary={translation.summaryShown}
            canRegenerate={contentSettled && canGenerateSummary({ isBusy: busy !== null, summary })}
            onRegenerate={() => void regenerate('summary')}
            canTranslate={canTranslate && summary !== null}
            isTranslating={translation.translating}
            showingTranslation={translation.showSummary}
            onTranslate={() => void translation.toggleSummary()}
          />
          <ActionItemsCard
            isGenerating={busy === 'action-items'}
            actionItems={translation.itemsShown}
            canRegenerate={contentSettled && canGenerateActionItems({ isBusy: busy !== null, actionItems, noneFound })}
            noneFound={noneFound}
            onRegenerate={() => void regenerate('action-items')}
            canTranslate={canTranslate && actionItems.length > 0}
            isTranslating={translation.translating}
            showingTranslation={translation.showItems}
            onTranslate={() => void translation.toggleItems()}
          />
          <AttachmentsSection recordingId={id} />
          <AskDraviPanel recordingTitle={row.file_name ?? ''} segments={segments} defaultOpen={section === 'ask-dravi'} />
          {row.file_location === 'local' && !del.audioDeleted && (
            <MoveToCloudButton
              recording={row}
              onMoved={() => {
                invalidateRecordings();
                navigate('/history');
              }}
            />
          )}
          <DeleteRecordingButton onPress={del.askDeleteRecording} />
        </div>
      </main>
      {del.dialogs}
      {editingSpeakers && <RenameSpeakersDialog speakers={speakers} saving={savingSpeakers} onCancel={() => setEditingSpeakers(false)} onSave={(m) => void saveSpeakers(m)} />}
      {refine.alert && (
        <AlertDialog
          type={refine.alert.type}
          title={refine.alert.title}
          message={refine.alert.message}
          buttons={[{ label: 'OK', style: 'primary', onClick: refine.closeAlert }]}
          onClose={refine.closeAlert}
        />
      )}
    </div>
  );
}
