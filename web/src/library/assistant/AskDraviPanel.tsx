// Questions and answers over one recording's transcript: the transcript is indexed once when the
// panel opens, then each question goes with the earlier turns.
import { ChevronRight, Copy, X } from 'react-feather';

import type { ChatTurn } from '../../server/assistant';
import { useAuthStore } from '../../server/authStore';
import type { TranscriptSegment } from '../../server/transcript';
import { Spinner } from '../../ui/Spinner';
import { DraviFace } from './DraviFace';
import { MarkdownView } from './MarkdownView';
import { useAskDravi } from './useAskDravi';

export interface AskDraviPanelProps {
  recordingTitle: string;
  /** Keep the same array between renders: a new one counts as a change and indexes again. */
  segments: TranscriptSegment[];
  defaultOpen?: boolean;
}

const BOX = 'rounded-2xl border border-[#E5E7EB] bg-white p-4';

function FaceBadge() {
  return (
    <span className="flex h-10 w-10 shrink-0 items-center justify-center overflow-hidden rounded-full bg-[#FFF1F2]">
      <DraviFace size={40} />
    </span>
  );
}

function UserAvatar() {
  const user = useAuthStore((s) => s.user);
  const pic = typeof user?.profile_pic_url === 'string' ? user.profile_pic_url : '';
  if (pic) return <img src={pic} alt="" className="h-[30px] w-[30px] shrink-0 rounded-full object-cover" />;
  const initial = (typeof user?.name === 'string' && user.name[0]?.toUpperCase()) || 'U';
  return <span className="flex h-[30px] w-[30px] shrink-0 items-center justify-center rounded-full bg-[#FF6B6B] text-[13px] font-bold text-white">{initial}</span>;
}

const DraviAvatar = () => (
  <span className="flex h-[30px] w-[30px] shrink-0 items-center justify-center overflow-hidden rounded-full border border-[#E0E0E0] bg-white">
    <DraviFace size={28} />
  </span>
);

function Turn({ turn }: { turn: ChatTurn }) {
  return turn.role === 'user' ? (
    <div className="mb-3 ml-auto flex max-w-[85%] items-end justify-end gap-2">
      <p
        data-testid="user-turn"
        className="whitespace-pre-wrap bg-[#FF6B6B] px-3 py-2 text-[14px] leading-5 text-white"
        style={{ borderRadius: '16px 16px 4px 16px', boxShadow: '0 2px 4px rgba(255,107,107,0.2)' }}
      >
        {turn.content}
      </p>
      <UserAvatar />
    </div>
  ) : (
    <div className="mb-3 flex max-w-[85%] items-end gap-2">
      <DraviAvatar />
      <div data-testid="assistant-turn" className="border border-[#E0E0E0] bg-white px-3 py-2" style={{ borderRadius: '16px 16px 16px 4px' }}>
        <MarkdownView text={turn.content} />
        <button type="button" title="Copy" aria-label="Copy answer" className="text-[#666666]" onClick={() => void navigator.clipboard.writeText(turn.content).catch(() => {})}>
          <Copy size={12} />
        </button>
      </div>
    </div>
  );
}

function QuestionBox({ input, setInput, asking, ask }: { input: string; setInput: (text: string) => void; asking: boolean; ask: () => Promise<void> }) {
  return (
    <div className="flex gap-2 border-t border-[#F3F4F6] p-2">
      <input
        aria-label="Question"
        placeholder="Ask a question…"
        className="flex-1 rounded-lg border border-[#E5E7EB] bg-[#F9FAFB] px-3 py-2 text-[14px]"
        value={input}
        onChange={(e) => setInput(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey) {
            e.preventDefault();
            void ask();
          }
        }}
      />
      <button type="button" className="rounded-lg bg-[#FF6B6B] px-4 font-medium text-white hover:bg-[#E85D4F] disabled:opacity-50" disabled={asking || input.trim() === ''} onClick={() => void ask()}>
        Send
      </button>
    </div>
  );
}

export function AskDraviPanel({ recordingTitle, segments, defaultOpen = false }: AskDraviPanelProps) {
  const { open, setOpen, turns, input, setInput, asking, indexing, error, list, ask } = useAskDravi(recordingTitle, segments, defaultOpen);

  if (!open) {
    return (
      <button type="button" className={`${BOX} flex w-full items-center gap-3 text-left`} onClick={() => setOpen(true)}>
        <FaceBadge />
        <span className="flex-1">
          <span className="block text-[17px] font-semibold text-[#111827]">Ask Dravi</span>
          <span className="block text-[13px] text-[#6B7280]">Ask questions about this recording</span>
        </span>
        <ChevronRight size={20} color="#9CA3AF" />
      </button>
    );
  }

  return (
    <section id="section-ask-dravi" className={BOX}>
      <header className="mb-3 flex items-center gap-3">
        <FaceBadge />
        <h2 className="flex-1 text-[17px] font-semibold text-[#111827]">Ask Dravi</h2>
        <button type="button" aria-label="Close Ask Dravi" onClick={() => setOpen(false)}>
          <X size={18} />
        </button>
      </header>
      <div className="rounded-xl border border-[#F3F4F6]">
        <div ref={list} data-testid="chat-list" className="max-h-[320px] overflow-y-auto p-4 text-[13px]">
          {indexing && <p className="text-[#6B7280]">Reading the transcript…</p>}
          {!indexing && turns.length === 0 && <p className="text-[#9CA3AF]">Ask anything about this recording — what was decided, who owns what, or for a recap.</p>}
          {turns.map((turn, i) => (
            <Turn key={i} turn={turn} />
          ))}
          {asking && (
            <div className="mb-3 flex items-end gap-2">
              <DraviAvatar />
              <div className="rounded-2xl border border-[#E0E0E0] bg-white px-3 py-2">
                <Spinner size={14} />
              </div>
            </div>
          )}
        </div>
        {error && (
          <div role="alert" className="flex items-center gap-2 px-4 pb-2 text-[12px] text-[#EF4444]">
            <span className="flex-1">{error}</span>
          </div>
        )}
        <QuestionBox input={input} setInput={setInput} asking={asking} ask={ask} />
      </div>
    </section>
  );
}
