// A recording's page cards over its content: the transcript (with its refine button and the note
// on gaps), the summary and the action items.
import { AlertTriangle } from 'react-feather';

import { canGenerateActionItems, canGenerateSummary } from '../common/cleanRules';
import { formatPlaybackTime } from './cardRules';
import { ActionItemsCard, SummaryCard } from './TextCards';
import { TranscriptCard } from './TranscriptCard';
import type { DetailState } from './useRecordingDetail';

export function TranscriptSection({ d }: { d: DetailState }) {
  const { content, contentSettled, segments, refined, position, player, speakers, speakerRename, refine, del } = d;
  return (
    <>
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
          onRenameSpeakers={refined ? () => speakerRename.setRenaming(true) : undefined}
          isBusy={speakerRename.saving}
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
    </>
  );
}

export function TextCardsSection({ d }: { d: DetailState }) {
  const { contentSettled, busy, regenerate, summary, actionItems, noneFound, translation, canTranslate } = d;
  return (
    <>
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
    </>
  );
}
