// The summary and action-item cards: a preview, the full text in a sheet, copy, the English
// toggle and the regenerate offer. Texts are shown through the line-based Markdown of the widgets
// (text nodes only, never markup).
import { useState, type ReactNode } from 'react';
import { ArrowRight, Check, CheckSquare, Copy, FileText, RefreshCw } from 'react-feather';

import { TranslateIcon } from '../../ui/icons';
import { Spinner } from '../../ui/Spinner';
import { MarkdownLiteText, stripMarkdown } from '../widgets/markdown';
import { previewText } from './cardRules';
import { Sheet } from './Sheet';
import { copyText, useCopied } from './useCopied';

interface TranslateProps {
  canTranslate: boolean;
  isTranslating: boolean;
  showingTranslation: boolean;
  onTranslate: () => void;
}

function TranslateButton({ canTranslate, isTranslating, showingTranslation, onTranslate, size }: TranslateProps & { size: number }) {
  if (!canTranslate) return null;
  return (
    <button type="button" title="Translate to English" aria-label="Translate to English" aria-pressed={showingTranslation} disabled={isTranslating} onClick={onTranslate}>
      {isTranslating ? <Spinner size={size - 3} /> : <TranslateIcon size={size} color={showingTranslation ? '#FF6B6B' : '#9CA3AF'} />}
    </button>
  );
}

function CopyButton({ title, text, size }: { title: string; text: string; size: number }) {
  const [copied, markCopied] = useCopied(2000);
  return (
    <button type="button" title={title} aria-label={title} onClick={() => void copyText(text, markCopied)}>
      {copied ? <Check size={size} color="#10B981" /> : <Copy size={size} color="#9CA3AF" />}
    </button>
  );
}

function Card({ testId, icon, title, busy, actions, children }: { testId: string; icon: ReactNode; title: string; busy: boolean; actions: ReactNode; children: ReactNode }) {
  return (
    <section data-testid={testId} className="rounded-2xl border border-[#E5E7EB] bg-white p-4">
      <header className="mb-2 flex items-center gap-2">
        {icon}
        <h2 className="flex-1 font-semibold text-[#111827]">{title}</h2>
        {busy && <Spinner size={14} />}
        {actions}
      </header>
      {children}
    </section>
  );
}

function PreviewButton({ text, more, onOpen }: { text: string; more: string; onOpen: () => void }) {
  return (
    <button type="button" className="w-full text-left" onClick={onOpen}>
      <p className="line-clamp-4 whitespace-pre-line text-[14px] text-[#374151]">{text}</p>
      <span className="mt-2 flex items-center gap-1 text-[13px] font-medium text-[#FF6B6B]">
        {more} <ArrowRight size={14} />
      </span>
    </button>
  );
}

export interface SummaryCardProps extends TranslateProps {
  isSummarizing: boolean;
  summary: string | null;
  onRegenerate: () => void;
  canRegenerate: boolean;
}

export function SummaryCard(props: SummaryCardProps) {
  const { isSummarizing, summary, onRegenerate, canRegenerate } = props;
  const [open, setOpen] = useState(false);
  const actions = (size: number) => (
    <>
      {summary && <CopyButton title="Copy summary" text={stripMarkdown(summary)} size={size} />}
      <TranslateButton {...props} size={size - 1} />
    </>
  );
  return (
    <Card testId="summary-card" icon={<FileText size={18} color="#FF6B6B" />} title="Summary" busy={isSummarizing} actions={actions(18)}>
      {summary ? (
        <PreviewButton text={previewText(stripMarkdown(summary))} more="View Full Summary" onOpen={() => setOpen(true)} />
      ) : isSummarizing ? (
        <p className="flex items-center gap-2 text-[14px] text-[#6B7280]">
          <Spinner size={14} /> Generating summary...
        </p>
      ) : (
        <>
          <p className="text-[14px] italic text-[#9CA3AF]">No summary generated for this recording</p>
          {canRegenerate && (
            <button type="button" className="mt-3 w-full rounded-xl bg-[#FF6B6B] py-2 font-medium text-white" onClick={onRegenerate}>
              Regenerate Summary
            </button>
          )}
        </>
      )}
      {open && summary && (
        <Sheet title="Summary" actions={actions(22)} onClose={() => setOpen(false)}>
          <MarkdownLiteText text={summary} />
        </Sheet>
      )}
    </Card>
  );
}

export interface ActionItemsCardProps extends TranslateProps {
  isGenerating: boolean;
  actionItems: string[] | null;
  canRegenerate: boolean;
  onRegenerate: () => void;
  noneFound: boolean;
}

export function ActionItemsCard(props: ActionItemsCardProps) {
  const { isGenerating, actionItems, canRegenerate, onRegenerate, noneFound } = props;
  const [open, setOpen] = useState(false);
  const items = actionItems ?? [];
  const copy = items.map((item, i) => `${i + 1}. ${stripMarkdown(item)}`).join('\n');
  const actions = (size: number) => (
    <>
      {items.length > 0 && <CopyButton title="Copy action items" text={copy} size={size} />}
      <TranslateButton {...props} size={size - 1} />
    </>
  );
  return (
    <Card
      testId="action-items-card"
      icon={<CheckSquare size={18} color="#FF6B6B" />}
      title="Action Items"
      busy={isGenerating && items.length > 0}
      actions={actions(18)}
    >
      {items.length > 0 ? (
        <PreviewButton text={stripMarkdown(items[0])} more="View all Action Items" onOpen={() => setOpen(true)} />
      ) : isGenerating ? (
        <p className="flex items-center gap-2 text-[14px] text-[#6B7280]">
          <Spinner size={14} /> Generating action items...
        </p>
      ) : (
        <>
          <p className="text-[14px] italic text-[#9CA3AF]">
            {noneFound ? 'No action items were found in this recording.' : 'Action items have not been generated for this recording'}
          </p>
          {canRegenerate && (
            <button type="button" className="mt-3 flex w-full items-center justify-center gap-2 rounded-xl bg-[#FF6B6B] py-2 font-medium text-white" onClick={onRegenerate}>
              <RefreshCw size={16} /> Regenerate Action Items
            </button>
          )}
        </>
      )}
      {open && items.length > 0 && (
        <Sheet title="Action Items" actions={actions(22)} onClose={() => setOpen(false)}>
          {items.map((item, i) => (
            <div key={i} className="mb-2 flex gap-2">
              <CheckSquare size={16} color="#FF6B6B" className="mt-0.5 shrink-0" />
              <MarkdownLiteText text={item} />
            </div>
          ))}
        </Sheet>
      )}
    </Card>
  );
}
