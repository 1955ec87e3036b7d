// An administrator's choice of whose board to look at: a drop-down of the organisation's members.
import { useEffect, useRef, useState } from 'react';
import { Check, ChevronDown, ChevronUp } from 'react-feather';

import type { OrgMember } from './directory';
import { memberDisplayName } from './rules';

export interface MemberPickerProps {
  members: OrgMember[];
  selectedUserId: OrgMember['id'] | null;
  onSelect: (id: OrgMember['id']) => void;
}

export function MemberPicker({ members, selectedUserId, onSelect }: MemberPickerProps) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const selected = members.find((m) => m.id === selectedUserId) ?? null;
  const buttonText = selected ? memberDisplayName(selected) : 'Select a user';

  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', away);
    return () => document.removeEventListener('mousedown', away);
  }, [open]);

  return (
    <div ref={box} className="relative flex flex-col gap-1">
      <h2 className="text-sm font-semibold text-app-text-secondary">Select User</h2>
      <button
        type="button"
        aria-label={`Select user, currently ${buttonText}`}
        aria-expanded={open}
        aria-haspopup="listbox"
        onClick={() => setOpen((o) => !o)}
        className="flex items-center justify-between rounded-lg border border-app-border bg-app-card px-3 py-2 text-left"
      >
        <span data-testid="member-picker-text">{buttonText}</span>
        {open ? <ChevronUp size={18} /> : <ChevronDown size={18} />}
      </button>
      {open && (
        <ul role="listbox" aria-label="Members" className="absolute top-full z-20 mt-1 max-h-[18rem] w-full overflow-y-auto rounded-lg border border-app-border bg-app-card shadow-lg">
          {members.map((m) => {
            const name = memberDisplayName(m);
            const chosen = m.id === selectedUserId;
            const email = typeof m.email === 'string' && m.email !== '' ? m.email : null;
            return (
              <li key={String(m.id)} role="option" aria-selected={chosen}>
                <button
                  type="button"
                  onClick={() => {
                    setOpen(false);
                    if (!chosen) onSelect(m.id);
                  }}
                  className={'flex w-full items-center gap-3 px-3 py-2 text-left hover:bg-app-hover ' + (chosen ? 'bg-[#FFEEEE]' : '')}
                >
                  <span aria-hidden="true" className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-app-primary text-sm font-bold text-white">
                    {(Array.from(name)[0] ?? '').toUpperCase()}
                  </span>
                  <span className="flex min-w-0 flex-1 flex-col">
                    <span className="truncate font-medium">{name}</span>
                    {email && <span className="truncate text-xs text-app-text-secondary">{email}</span>}
                  </span>
                  {chosen && <Check size={16} className="text-app-primary" />}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
