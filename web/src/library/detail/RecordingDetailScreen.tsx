// One recording's page: its cards, its player and every action on it.
import { useParams } from 'react-router';

import { invalidateRecordings } from '../../server/recordingsApi';
import { AlertDialog } from '../../ui/AlertDialog';
import { ScreenHeader } from '../../ui/ScreenHeader';
import { AskDraviPanel } from '../assistant/AskDraviPanel';
import { rowTags } from '../common/rules';
import { RenameSpeakersDialog } from '../widgets/RenameSpeakersDialog';
import { AttachmentsSection } from './AttachmentsSection';
import { AudioBlock } from './AudioBlock';
import { formatPlaybackTime } from './cardRules';
import { DeleteRecordingButton } from './deleteActions';
import { TextCardsSection, TranscriptSection } from './DetailContentCards';
import { AudioNotes, ContentFailure, NotAvailableHere, ScreenError } from './DetailNotices';
import { InfoCard } from './InfoCard';
import { MoveToCloudButton } from './MoveToCloudButton';
import { RefineBanner } from './RefineBanner';
import { usableId } from './useDetailData';
import { useRecordingDetail } from './useRecordingDetail';

/** The route's screen: a recording's page starts afresh for each recording, so nothing of the
 *  previous one (a refine's banner, an open editor, an error) is shown on it or moves its layout
 *  when it ends. */
export function RecordingDetailScreen() {
  const id = usableId(useParams().id);
  return <RecordingDetail key={id} id={id} />;
}

function RecordingDetail({ id }: { id: string }) {
  const d = useRecordingDetail(id);
  const { navigate, rowQuery, row, content, error, setError, refine, del, audioUrl, speakers, speakerRename, section } = d;

  if (id !== '' && rowQuery.isPending) return <p className="p-6 text-app-text-secondary">Loading Details...</p>;
  if (!row) return <p className="p-6 text-[#EF4444]">Could not load this recording.</p>;

  const header = <ScreenHeader title="Recording Details" onBack={() => navigate('/history')} />;
  if (d.notAvailableHere) return <NotAvailableHere header={header} />;

  return (
    <div className="flex h-full flex-col bg-[#F9FAFB]">
      {header}
      <main className="flex-1 overflow-y-auto">
        <div className="mx-auto flex max-w-[672px] flex-col gap-4 p-4">
          {error && <ScreenError error={error} onDismiss={() => setError(null)} />}
          {content.isError && <ContentFailure row={row} error={content.error} onRetry={() => void content.refetch()} onLeave={() => navigate('/history')} />}
          {refine.refining && <RefineBanner stage={refine.stage} progress={refine.progress} />}
          <InfoCard
            fileName={row.file_name ?? ''}
            recordingId={id}
            createdAt={row.created_at}
            duration={row.duration ?? 0}
            tags={rowTags(row)}
            formatTime={formatPlaybackTime}
            recordingType={typeof row.recording_type === 'string' ? row.recording_type : undefined}
            isRefined={d.refined}
            recording={row}
            localFilesPresent={d.localFilesPresent}
            onRename={d.renameRow}
          />
          {!del.audioDeleted && audioUrl && (
            <AudioBlock
              ref={d.player}
              audioUrl={audioUrl}
              fileName={row.file_name ?? ''}
              rowDuration={row.duration ?? 0}
              onPosition={d.setPosition}
              onDeleteAudio={refine.refining ? undefined : del.askDeleteAudio}
              isDeletingAudio={del.deletingAudio}
            />
          )}
          <AudioNotes audioDeleted={del.audioDeleted} missingHere={!del.audioDeleted && d.contentSettled && !d.audioReading && !audioUrl && row.file_location === 'local'} />
          <TranscriptSection d={d} />
          <TextCardsSection d={d} />
          <AttachmentsSection recordingId={id} />
          <AskDraviPanel recordingTitle={row.file_name ?? ''} segments={d.segments} defaultOpen={section === 'ask-dravi'} />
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
      {speakerRename.renaming && <RenameSpeakersDialog speakers={speakers} saving={speakerRename.saving} onCancel={() => speakerRename.setRenaming(false)} onSave={(m) => void speakerRename.rename(m)} />}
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
