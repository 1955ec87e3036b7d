// Home's top bar: the logo, the offline and pending-sync pills, the floater button and the avatar
// with its profile menu.
import { useState } from 'react';
import { Minimize2, WifiOff } from 'react-feather';
import { useNavigate } from 'react-router';

import logoUrl from '../../assets/logo.svg';
import { openExternal } from '../../lib/external';
import { minimizeMainToFloater, PendingSyncPill } from '../../recording';
import type { UserRecord } from '../../server/types';
import { isOrganizationAdmin } from '../../server/roles';
import { webLoginUrl } from '../../server/urls';
import { avatarLetter, FLOATER_TIP } from './homeText';
import { ProfileMenu } from './ProfileMenu';

interface HomeHeaderProps {
  user: UserRecord | null;
  token: string | null;
  offline: boolean;
  onLanguage: () => void;
  onLogout: () => void;
}

export function HomeHeader({ user, token, offline, onLanguage, onLogout }: HomeHeaderProps) {
  const navigate = useNavigate();
  const [menuOpen, setMenuOpen] = useState(false);

  function openConsole() {
    if (!token) return;
    // The link carries the session: it goes to the browser and nowhere else (not to any log).
    openExternal(webLoginUrl(token)).catch(() => console.warn('[home] could not open the Enterprise Console'));
  }

  return (
    <header className="flex items-center justify-between gap-3">
      <div className="flex items-center gap-2">
        <img src={logoUrl} alt="VevurIviru" className="h-9" />
        {offline && (
          <span className="flex items-center gap-1 rounded-full bg-red-100 px-3 py-1 text-sm text-red-700">
            <WifiOff size={14} /> Offline
          </span>
        )}
        <PendingSyncPill />
      </div>
      <div className="relative flex items-center gap-2">
        <button type="button" title={FLOATER_TIP} aria-label={FLOATER_TIP} className="rounded-full p-2 hover:bg-app-hover" onClick={() => void minimizeMainToFloater()}>
          <Minimize2 size={20} />
        </button>
        <button
          type="button"
          aria-label="Profile"
          className="flex h-[42px] w-[42px] items-center justify-center overflow-hidden rounded-full bg-app-primary font-bold text-white"
          onClick={() => setMenuOpen((o) => !o)}
        >
          {typeof user?.profile_pic_url === 'string' && user.profile_pic_url ? (
            <img src={user.profile_pic_url} alt="" className="h-full w-full object-cover" />
          ) : (
            avatarLetter(user)
          )}
        </button>
        {menuOpen && (
          <ProfileMenu
            name={typeof user?.name === 'string' ? user.name : ''}
            email={typeof user?.email === 'string' ? user.email : ''}
            showConsole={isOrganizationAdmin(user, token)}
            onAccount={() => navigate('/account')}
            onLanguage={onLanguage}
            onSettings={() => navigate('/settings')}
            onConsole={openConsole}
            onLogout={onLogout}
            onClose={() => setMenuOpen(false)}
          />
        )}
      </div>
    </header>
  );
}
