// The addresses a restricted link allows: a field to add one, and chips to remove them (four shown
// until asked for all).
import { Plus, X } from 'react-feather';

import type { ShareLinkState } from './useShareLink';

export function AllowedUsers({ share }: { share: ShareLinkState }) {
  const { addresses, setAddresses, field, setField, fieldError, setFieldError, showAll, setShowAll, stale, add } = share;
  const chips = showAll ? addresses : addresses.slice(0, 4);
  return (
    <div className="mt-3">
      <p className="text-[13px] font-medium">Allowed Users</p>
      <div className="mt-1 flex gap-2">
        <input
          aria-label="Email address"
          placeholder="Enter email address"
          className="flex-1 rounded-lg border border-[#E5E7EB] px-2 py-1 text-[14px]"
          value={field}
          onChange={(e) => {
            setField(e.target.value);
            setFieldError(null);
          }}
          onKeyDown={(e) => e.key === 'Enter' && add()}
        />
        <button type="button" aria-label="Add email" onClick={add}>
          <Plus size={18} />
        </button>
      </div>
      {fieldError && <p className="mt-1 text-[12px] text-[#EF4444]">{fieldError}</p>}
      <div className="mt-2 flex flex-wrap gap-1">
        {chips.map((a) => (
          <span key={a} className="flex items-center gap-1 rounded-full bg-[#F3F4F6] px-2 py-0.5 text-[12px]">
            {a}
            <button
              type="button"
              aria-label={`Remove ${a}`}
              onClick={() => {
                setAddresses(addresses.filter((x) => x !== a));
                stale();
              }}
            >
              <X size={12} />
            </button>
          </span>
        ))}
        {addresses.length > 4 && (
          <button type="button" className="rounded-full bg-[#F3F4F6] px-2 py-0.5 text-[12px]" onClick={() => setShowAll(!showAll)}>
            {showAll ? 'Show Less' : '...'}
          </button>
        )}
      </div>
    </div>
  );
}
