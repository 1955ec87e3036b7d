// The share dialog's link: loading, the current link with copy and regenerate, or the button that
// makes one; and the dialog's error line.
import { Check, Copy, Link, RefreshCw } from 'react-feather';

import { Spinner } from '../../ui/Spinner';
import type { ShareLinkState } from './useShareLink';

export function ShareLinkSection({ share, error }: { share: ShareLinkState; error: string | null }) {
  const { link, current, loading, creating, copied, copy, create, isPublic, addresses } = share;
  const shown = link && current ? link : null;
  return (
    <div className="mt-4">
      {loading ? (
        <p className="flex items-center gap-2 text-[13px] text-[#6B7280]">
          <Spinner size={14} /> Loading share link...
        </p>
      ) : shown ? (
        <>
          <div className="flex gap-2">
            <input id="share-link-field" aria-label="Share link" readOnly value={shown} onFocus={(e) => e.target.select()} className="flex-1 rounded-lg border border-[#E5E7EB] px-2 py-1 text-[13px]" />
            <button type="button" aria-label="Copy link" className="rounded-lg px-2" style={{ background: copied ? '#10B981' : '#F3F4F6' }} onClick={() => void copy()}>
              {copied ? <Check size={16} color="white" /> : <Copy size={16} />}
            </button>
          </div>
          <button type="button" className="mt-2 flex w-full items-center justify-center gap-2 rounded-xl border py-2 text-[14px]" disabled={creating} onClick={() => void create(true)}>
            {creating ? <Spinner size={14} /> : <RefreshCw size={16} />} {creating ? 'Regenerating...' : 'Regenerate Link'}
          </button>
        </>
      ) : (
        <button
          type="button"
          className="flex w-full items-center justify-center gap-2 rounded-xl bg-[#FF6B6B] py-2 text-[14px] font-medium text-white disabled:opacity-50"
          disabled={creating || (!isPublic && addresses.length === 0)}
          onClick={() => void create(false)}
        >
          {creating ? <Spinner size={14} /> : <Link size={16} />} {creating ? 'Creating Link...' : 'Create Share Link'}
        </button>
      )}
      {error && <p role="alert" className="mt-2 text-[13px] text-[#EF4444]">{error}</p>}
    </div>
  );
}
