// The transcript card: a preview of the first speaker run, the full transcript in a sheet with
// seekable times, copy, the speaker editor entry and the refine button.
import { useState } from 'react';
import { ArrowRight, Check, Copy, Edit3, FileText, MoreVertical } from 'react-feather';

import type { TranscriptSegment } from '../../server/transcript';
import { Spinner } from '../../ui/Spinner';
import { mergeSpeakerRuns, previewText, runIsCurrent, transcriptCopyText } from './cardRules';
import { Sheet } from './Sheet';
import { copyText, useCopied } from './useCopied';

export interface RefineButtonProps {
  label: string;
  isRefining: boolean;
  onPress: () => void;
}

export interface TranscriptCardProps {
  segments: TranscriptSegment[];
  title: string;
  hideSpeaker: boolean;
  currentPosition: number;
  formatTime: (s: number) => string;
  onSeek: (s: number) => void;
  speakers: string[];
  onRenameSpeakers?: () => void;
  isBusy?: boolean;
  refineButton?: RefineButtonProps;
}

export function TranscriptCard(props: TranscriptCardProps) {
  const { segments, title, hideSpeaker, currentPosition, formatTime, onSeek, onRenameSpeakers, isBusy, refineButton } = props;
  const [open, setOpen] = useState(false);
  const [menu, setMenu] = useState(false);
  const [copied, markCopied] = useCopied(2000);
  const runs = mergeSpeakerRuns(segments);
  const copy = () => void copyText(transcriptCopyText(segments, hideSpeaker), markCopied);
  const copyButton = (size: number) => (
    <button type="button" title="Copy transcript" aria-label="Copy transcript" onClick={copy}>
      {copied ? <Check size={size} color="#10B981" /> : <Copy size={size} color="#9CA3AF" />}
    </button>
  );
  return (
    <section data-testid="transcript-card" className="rounded-2xl border border-[#E5E7EB] bg-white p-4">
      <header className="mb-2 flex items-center gap-2">
        <FileText size={18} color="#FF6B6B" />
        <h2 className="flex-1 font-semibold text-[#111827]">{title}</h2>
        {isBusy && <Spinner size={14} />}
        {segments.length > 0 && copyButton(18)}
        {onRenameSpeakers && !hideSpeaker && (
          <div className="relative">
            <button type="button" aria-label="More" onClick={() => setMenu((m) => !m)}>
              <MoreVertical size={18} />
            </button>
            {menu && (
              <>
                <div className="fixed inset-0" onClick={() => setMenu(false)} />
                <button
                  type="button"
                  className="absolute right-0 z-10 flex items-center gap-2 whitespace-nowrap rounded-lg border bg-white px-3 py-2 shadow"
                  onClick={() => {
                    setMenu(false);
                    onRenameSpeakers();
                  }}
                >
                  <Edit3 size={14} /> Edit Speakers
                </button>
              </>
            )}
          </div>
        )}
      </header>
      {runs.length > 0 ? (
        <button type="button" className="w-full text-left" onClick={() => setOpen(true)}>
          <p className="line-clamp-4 text-[14px] text-[#374151]">{previewText(runs[0].text)}</p>
          <span className="mt-2 flex items-center gap-1 text-[13px] font-medium text-[#FF6B6B]">
            View Full Transcript <ArrowRight size={14} />
          </span>
        </button>
      ) : (
        <p className="text-[14px] italic text-[#9CA3AF]">No transcript generated for this recording</p>
      )}
      {refineButton && (
        <button
          type="button"
          className="mt-3 flex w-full items-center justify-center gap-2 rounded-xl bg-[#FF6B6B] py-2 font-medium text-white disabled:opacity-60"
          disabled={refineButton.isRefining}
          onClick={refineButton.onPress}
        >
          {refineButton.isRefining ? <Spinner size={14} /> : <Edit3 size={16} />}
          {refineButton.label}
        </button>
      )}
      {open && (
        <Sheet title={title} actions={copyButton(20)} onClose={() => setOpen(false)}>
          {runs.map((run, i) => {
            const time = formatTime(Math.floor(run.start ?? 0));
            const seek = () => run.start !== undefined && onSeek(run.start);
            return hideSpeaker ? (
              <p key={i} className="mb-3 text-[14px] text-[#374151]">
                <button type="button" className="mr-1 text-[#FF6B6B]" onClick={seek}>
                  [{time}]
                </button>
                {run.text}
              </p>
            ) : (
              <div key={i} className="mb-3">
                <div className="flex items-center gap-2 text-[12px]">
                  <button type="button" className="rounded bg-[#F3F4F6] px-1.5" onClick={seek}>
                    {time}
                  </button>
                  <span className="font-semibold text-[#111827]">{run.label}</span>
                  {runIsCurrent(run, currentPosition) && <span data-testid="current-run" className="h-2 w-2 rounded-full bg-[#FF6B6B]" />}
                </div>
                <p className="text-[14px] text-[#374151]">{run.text}</p>
              </div>
            );
          })}
        </Sheet>
      )}
    </section>
  );
}
