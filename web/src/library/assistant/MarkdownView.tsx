// The assistant's answers as GitHub-flavoured Markdown. Raw HTML in an answer is never rendered
// (the renderer drops it), URLs pass the renderer's default transform, links open only for the
// schemes the opener accepts (others show as text), and an image shows as a link with its alt
// text, so an answer never makes the page load anything.
import type { ComponentProps, CSSProperties } from 'react';
import ReactMarkdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';

const OPENABLE = new Set(['http:', 'https:', 'mailto:', 'tel:']);

export function isOpenableLink(href: unknown): href is string {
  if (typeof href !== 'string' || href === '') return false;
  try {
    return OPENABLE.has(new URL(href).protocol);
  } catch {
    return false;
  }
}

const CODE: CSSProperties = { borderRadius: 4, padding: '0 4px', background: '#F3F4F6', fontFamily: 'monospace', fontSize: 13, color: '#D14' };
const CELL: CSSProperties = { border: '1px solid #E5E7EB', padding: '4px 8px' };
const LINK: CSSProperties = { color: '#2563EB', textDecoration: 'underline' };

function SafeLink({ href, children }: ComponentProps<'a'>) {
  if (!isOpenableLink(href)) return <span>{children}</span>;
  return (
    <a href={href} target="_blank" rel="noreferrer" style={LINK}>
      {children}
    </a>
  );
}

export const markdownComponents: Components = {
  h1: ({ children }) => <p style={{ fontSize: 20, fontWeight: 800, color: '#FF6B6B', marginTop: 12, marginBottom: 6 }}>{children}</p>,
  h2: ({ children }) => <p style={{ fontSize: 17, fontWeight: 700, color: '#FF6B6B', marginTop: 10, marginBottom: 4 }}>{children}</p>,
  h3: ({ children }) => <p style={{ fontSize: 15, fontWeight: 700, color: '#111827', marginTop: 8, marginBottom: 4 }}>{children}</p>,
  p: ({ children }) => <p style={{ marginBottom: 6 }}>{children}</p>,
  strong: ({ children }) => <strong style={{ fontWeight: 700, color: '#1A1A1A' }}>{children}</strong>,
  em: ({ children }) => <em style={{ fontStyle: 'italic' }}>{children}</em>,
  a: ({ href, children }) => <SafeLink href={href}>{children}</SafeLink>,
  img: ({ src, alt }) => <SafeLink href={typeof src === 'string' ? src : undefined}>{alt || (typeof src === 'string' ? src : '')}</SafeLink>,
  code: ({ children }) => <code style={CODE}>{children}</code>,
  pre: ({ children }) => (
    <pre style={{ margin: '6px 0', overflowX: 'auto', borderRadius: 8, padding: 10, background: '#F3F4F6', fontFamily: 'monospace', fontSize: 13, color: '#374151' }}>{children}</pre>
  ),
  blockquote: ({ children }) => <div style={{ margin: '6px 0', borderLeft: '3px solid #FF6B6B', paddingLeft: 10, color: '#666666' }}>{children}</div>,
  ul: ({ children }) => <ul style={{ marginBottom: 6, paddingLeft: 20, listStyleType: 'disc' }}>{children}</ul>,
  ol: ({ children }) => <ol style={{ marginBottom: 6, paddingLeft: 20, listStyleType: 'decimal' }}>{children}</ol>,
  li: ({ children }) => <li style={{ marginBottom: 2 }}>{children}</li>,
  hr: () => <hr style={{ border: 'none', borderTop: '1px solid #E5E7EB', margin: '10px 0' }} />,
  table: ({ children }) => (
    <div data-testid="md-table-box" style={{ margin: '6px 0', overflowX: 'auto' }}>
      <table style={{ borderCollapse: 'collapse', width: '100%' }}>{children}</table>
    </div>
  ),
  th: ({ children }) => <th style={{ ...CELL, textAlign: 'left', fontWeight: 700 }}>{children}</th>,
  td: ({ children }) => <td style={CELL}>{children}</td>,
};

export function MarkdownView({ text }: { text: string }) {
  return (
    <div style={{ fontSize: 14, lineHeight: '22px', color: '#1A1A1A' }}>
      <ReactMarkdown remarkPlugins={[remarkGfm]} components={markdownComponents} skipHtml>
        {text}
      </ReactMarkdown>
    </div>
  );
}
