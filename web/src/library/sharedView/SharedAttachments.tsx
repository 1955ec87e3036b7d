// The shared recording's attachments: one small tile per secure link, a picture or a paperclip,
// with the moment in the recording it belongs to. A tile opens its link in the system browser.
import { Paperclip } from 'react-feather';

import { formatPlaybackTime } from '../detail/cardRules';
import type { SharedAttachment } from './sharedView';

export function SharedAttachments({ attachments }: { attachments: SharedAttachment[] }) {
  if (attachments.length === 0) return null;
  return (
    <section data-testid="shared-attachments" className="rounded-2xl border border-[#E5E7EB] bg-white p-4">
      <header className="mb-3 flex items-center gap-2">
        <Paperclip size={20} color="#FF6B6B" />
        <h2 className="font-semibold text-[#111827]">Attachments</h2>
        <span className="rounded-full bg-[#FDE7E7] px-2 text-[12px] text-[#E0494A]">{attachments.length}</span>
      </header>
      <div className="flex flex-wrap gap-2">
        {attachments.map((a, i) => (
          <a
            key={i}
            href={a.url}
            target="_blank"
            rel="noopener noreferrer"
            title={a.fileName || 'Attachment'}
            className="relative block h-[76px] w-[76px] overflow-hidden rounded-lg border border-[#E5E7EB] bg-[#F9FAFB]"
            onClick={(e) => {
              // New windows go to the system browser.
              e.preventDefault();
              window.open(a.url, '_blank', 'noopener,noreferrer');
            }}
          >
            {a.contentType.startsWith('image/') ? (
              <img src={a.url} alt={a.fileName || 'Attachment'} className="h-full w-full object-cover" />
            ) : (
              <span className="flex h-full w-full items-center justify-center">
                <Paperclip size={20} color="#6B7280" />
              </span>
            )}
            <span
              className="absolute bottom-1 left-1 rounded px-1 text-[9px] font-bold text-white"
              style={{ background: 'rgba(17, 24, 39, 0.82)' }}
            >
              {formatPlaybackTime(a.timestampSec)}
            </span>
          </a>
        ))}
      </div>
    </section>
  );
}
