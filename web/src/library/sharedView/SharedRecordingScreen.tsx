// A recording somebody shared by link, read-only: its facts, the audio, the transcript, the summary
// and action items (with the English versions the share carries) and the attachments.
import { useQuery } from '@tanstack/react-query';
import { useMemo, useRef, useState } from 'react';
import { AlertCircle, Calendar, Clock, User } from 'react-feather';
import { useNavigate, useParams } from 'react-router';

import { errorMessage } from '../../server/errors';
import { ScreenHeader } from '../../ui/ScreenHeader';
import { Spinner } from '../../ui/Spinner';
import { actionItemsNoneFound } from '../common/cleanRules';
import { formatRowDate } from '../common/rules';
import { formatPlaybackTime } from '../detail/cardRules';
import { ActionItemsCard, SummaryCard } from '../detail/TextCards';
import { TranscriptCard } from '../detail/TranscriptCard';
import { SharedAttachments } from './SharedAttachments';
import { SharedAudio, type SharedAudioHandle } from './SharedAudio';
import { resolveSharedView, SHARED_TITLE, usableShareToken, type ResolvedShare } from './sharedView';
import { getSharedRecording } from './viewApi';

const INVALID_LINK = 'This share link is invalid or has expired.';
const noop = () => {};

export function SharedRecordingScreen() {
  const token = usableShareToken(useParams().token);
  const navigate = useNavigate();
  const query = useQuery({
    queryKey: ['shared-recording', token],
    queryFn: () => getSharedRecording(token),
    enabled: token !== '',
    retry: false,
  });
  const share = useMemo(() => (query.data ? resolveSharedView(query.data) : null), [query.data]);
  const header = <ScreenHeader title={SHARED_TITLE} onBack={() => navigate('/')} />;

  let body;
  if (token !== '' && query.isPending) {
    body = (
      <div className="flex flex-1 flex-col items-center justify-center gap-3 text-[#6B7280]">
        <Spinner size={28} />
        <p>Loading shared recording...</p>
      </div>
    );
  } else if (!share) {
    body = (
      <div className="flex flex-1 flex-col items-center justify-center gap-3 p-6 text-center">
        <AlertCircle size={56} color="#EF4444" />
        <p className="text-[18px] font-bold text-[#111827]">Unable to Load</p>
        <p className="max-w-[28rem] text-[14px] text-[#6B7280]">{query.isError ? errorMessage(query.error, INVALID_LINK) : INVALID_LINK}</p>
        <button type="button" className="mt-2 rounded-xl bg-[#FF6B6B] px-5 py-2 font-medium text-white" onClick={() => navigate('/')}>
          Go Home
        </button>
      </div>
    );
  } else {
    // Another link opened over this one starts with its own switches and player.
    body = <SharedRecording key={token} share={share} />;
  }
  return (
    <div className="flex h-full flex-col bg-[#F9FAFB]">
      {header}
      {body}
    </div>
  );
}

function SharedRecording({ share }: { share: ResolvedShare }) {
  const [position, setPosition] = useState(0);
  const [summaryEnShown, setSummaryEnShown] = useState(false);
  const [itemsEnShown, setItemsEnShown] = useState(false);
  const player = useRef<SharedAudioHandle>(null);
  const canSummaryEn = share.summaryEn !== null && share.summary !== null;
  const canItemsEn = share.itemsEn !== null && share.itemsEn.length > 0 && share.items.length > 0;

  return (
    <main className="flex-1 overflow-y-auto">
      <div className="mx-auto flex max-w-[42rem] flex-col gap-4 p-4">
        <SharedInfoCard share={share} />
        {share.audioUrl && <SharedAudio ref={player} url={share.audioUrl} duration={share.duration} onPosition={setPosition} />}
        <TranscriptCard
          segments={share.segments}
          title={share.title}
          hideSpeaker={share.speakers.length < 2}
          currentPosition={position}
          formatTime={formatPlaybackTime}
          onSeek={(s) => player.current?.seek(s)}
          speakers={share.speakers}
        />
        <SummaryCard
          isSummarizing={false}
          summary={summaryEnShown && canSummaryEn ? share.summaryEn : share.summary}
          onRegenerate={noop}
          canRegenerate={false}
          canTranslate={canSummaryEn}
          isTranslating={false}
          showingTranslation={summaryEnShown}
          onTranslate={() => setSummaryEnShown((v) => !v)}
        />
        <ActionItemsCard
          isGenerating={false}
          actionItems={itemsEnShown && canItemsEn ? share.itemsEn : share.items}
          canRegenerate={false}
          onRegenerate={noop}
          noneFound={actionItemsNoneFound({ actionItems: share.items, summary: share.summary })}
          canTranslate={canItemsEn}
          isTranslating={false}
          showingTranslation={itemsEnShown}
          onTranslate={() => setItemsEnShown((v) => !v)}
        />
        <SharedAttachments attachments={share.attachments} />
      </div>
    </main>
  );
}

function SharedInfoCard({ share }: { share: ResolvedShare }) {
  return (
    <section data-testid="shared-info" className="rounded-2xl border border-[#E5E7EB] bg-white p-4">
      <h2 className="truncate text-[24px] font-bold text-[#111827]">{share.title}</h2>
      <p className="mt-1 flex flex-wrap items-center gap-x-4 gap-y-1 text-[13px] text-[#6B7280]">
        {share.sharedBy && (
          <span className="flex items-center gap-1">
            <User size={14} /> Shared by {share.sharedBy}
          </span>
        )}
        <span className="flex items-center gap-1">
          <Calendar size={14} /> {formatRowDate(share.createdAt)}
        </span>
        <span className="flex items-center gap-1">
          <Clock size={14} /> {formatPlaybackTime(share.duration)}
        </span>
      </p>
      {share.tags.length > 0 && (
        <ul aria-label="Tags" className="mt-3 flex flex-wrap gap-2">
          {share.tags.map((tag, i) => (
            <li key={i} className="rounded-full bg-[#F3F4F6] px-3 py-1 text-[12px] text-[#374151]">
              {tag}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
