// Light Markdown for summaries and action items: bold runs, headings and bullets, line by line.
// Everything becomes text nodes, so markup from the server is shown, never run.
import { Fragment } from 'react';

export interface TextPiece {
  text: string;
  bold: boolean;
}

const BOLD_RUN = /(\*\*[^*]+\*\*)/;

export function boldSegments(line: string): TextPiece[] {
  return line
    .split(BOLD_RUN)
    .filter((p) => p !== '')
    .map((p) => (BOLD_RUN.test(p) && p.startsWith('**') && p.endsWith('**') && p.length > 4 ? { text: p.slice(2, -2), bold: true } : { text: p, bold: false }));
}

export function stripMarkdown(text: string): string {
  return text.replace(/[#*_`>~]/g, '').trim();
}

export type MarkdownLine = { kind: 'subheading' | 'heading' | 'bullet' | 'plain'; text: string };

export function markdownLines(text: string): MarkdownLine[] {
  const out: MarkdownLine[] = [];
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (!line) continue;
    if (line.startsWith('### ')) out.push({ kind: 'subheading', text: line.slice(4) });
    else if (/^##? /.test(line)) out.push({ kind: 'heading', text: line.replace(/^##?\s+/, '') });
    else if (/^[-*]\s+/.test(line)) out.push({ kind: 'bullet', text: line.replace(/^[-*]\s+/, '') });
    else out.push({ kind: 'plain', text: line });
  }
  return out;
}

function Pieces({ text }: { text: string }) {
  return (
    <>
      {boldSegments(text).map((p, i) => (p.bold ? <strong key={i}>{p.text}</strong> : <Fragment key={i}>{p.text}</Fragment>))}
    </>
  );
}

export function MarkdownLiteText({ text, className = '' }: { text: string; className?: string }) {
  return (
    <div className={className}>
      {markdownLines(text).map((line, i) => {
        switch (line.kind) {
          case 'subheading':
            return (
              <p key={i} className="mb-1 font-bold text-[#111827]">
                <Pieces text={line.text} />
              </p>
            );
          case 'heading':
            return (
              <p key={i} data-kind="heading" className="mb-1 font-bold uppercase tracking-wider text-[#FF6B6B]">
                <Pieces text={line.text} />
              </p>
            );
          case 'bullet':
            return (
              <p key={i} className="mb-1 ml-3">
                {'• '}
                <Pieces text={line.text} />
              </p>
            );
          default:
            return (
              <p key={i} className="mb-1">
                <Pieces text={line.text} />
              </p>
            );
        }
      })}
    </div>
  );
}
