// The drop-down under Home's avatar: account, language, settings, the organisation's console, log-out.
import { useEffect, useRef } from 'react';
import { ChevronRight, Settings } from 'react-feather';

import { LanguageIcon } from '../../ui/icons';

export interface ProfileMenuProps {
  name: string;
  email: string;
  showConsole: boolean;
  onAccount: () => void;
  onLanguage: () => void;
  onSettings: () => void;
  onConsole: () => void;
  onLogout: () => void;
  onClose: () => void;
}

export function ProfileMenu(p: ProfileMenuProps) {
  const root = useRef<HTMLDivElement>(null);
  const { onClose } = p;
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) onClose();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [onClose]);
  const item = (label: string, action: () => void, icon?: React.ReactNode) => (
    <button
      type="button"
      role="menuitem"
      className="flex w-full items-center gap-2 px-4 py-2 text-left hover:bg-app-hover"
      onClick={() => {
        p.onClose();
        action();
      }}
    >
      {icon}
      {label}
    </button>
  );
  return (
    <div ref={root} role="menu" aria-label="Profile" className="absolute right-0 top-full z-40 mt-2 w-[16rem] rounded-xl border border-app-border bg-app-card py-1 shadow-xl">
      <button
        type="button"
        role="menuitem"
        className="flex w-full items-center justify-between px-4 py-2 text-left hover:bg-app-hover"
        onClick={() => {
          p.onClose();
          p.onAccount();
        }}
      >
        <span className="flex min-w-0 flex-col">
          <span className="truncate font-semibold">{p.name || '—'}</span>
          <span className="truncate text-sm text-app-text-secondary">{p.email}</span>
        </span>
        <ChevronRight size={16} />
      </button>
      <hr className="my-1 border-app-border" />
      {item('Language', p.onLanguage, <LanguageIcon />)}
      {item('Settings', p.onSettings, <Settings size={16} />)}
      {p.showConsole && item('Enterprise Console', p.onConsole)}
      {item('Logout', p.onLogout)}
    </div>
  );
}
