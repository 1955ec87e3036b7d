// The settings hub: the account card, where recordings are saved, the help screens, the contact
// form, log-out, and the about link with the version.
import { useState } from 'react';
import { ChevronRight, FileText, HelpCircle, LogOut, Mail, Shield } from 'react-feather';
import { useNavigate, useSearchParams } from 'react-router';

import { LogOutDialog } from '../account';
import { useAuthStore } from '../server/authStore';
import { ScreenHeader } from '../ui/ScreenHeader';
import { accountCardView } from './accountCard';
import { SettingsRow } from './SettingsRow';
import { STORAGE_SECTION_ID, StorageSection } from './storage/StorageSection';
import { useAppVersion } from './useAppVersion';
import { useCentreOnEntry } from './useCentreOnEntry';

/** How long after entry the storage section, opened by the query, is scrolled into view. */
export const STORAGE_SCROLL_DELAY_MS = 300;

export function SettingsScreen() {
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const openStorage = params.get('openStorageDropdown') === 'true';
  const version = useAppVersion();
  const [confirmLogout, setConfirmLogout] = useState(false);

  useCentreOnEntry(STORAGE_SECTION_ID, openStorage, STORAGE_SCROLL_DELAY_MS);

  return (
    <div className="-m-6 flex min-h-full flex-col">
      <ScreenHeader title="Settings" size={28} />
      <div className="mx-auto flex w-full max-w-[36rem] flex-col gap-3 p-6">
        <AccountCard onClick={() => navigate('/account')} />
        <StorageSection defaultOpen={openStorage} />
        <SettingsRow icon={<HelpCircle size={20} />} title="FAQs" subtitle="Frequently Asked Questions" onClick={() => navigate('/faqs')} />
        <SettingsRow icon={<Shield size={20} />} title="Privacy Policy" subtitle="Our privacy practices" onClick={() => navigate('/privacy-policy')} />
        <SettingsRow icon={<FileText size={20} />} title="Terms of Service" subtitle="Terms and conditions" onClick={() => navigate('/terms-of-service')} />
        <SettingsRow icon={<Mail size={20} />} title="Contact Us" subtitle="Get in touch with our team" onClick={() => navigate('/contact-us')} />
        <SettingsRow
          icon={<LogOut size={20} />}
          title="Log Out"
          titleClassName="text-app-primary"
          subtitle="Sign out of your account"
          onClick={() => setConfirmLogout(true)}
        />
        <footer className="mt-4 flex flex-col items-center gap-1">
          <button type="button" onClick={() => navigate('/about')} className="text-sm font-semibold text-app-primary hover:underline">
            About VevurIviru
          </button>
          <span data-testid="app-version" className="text-xs text-app-text-secondary">
            {'Version ' + version}
          </span>
        </footer>
      </div>

      {confirmLogout && <LogOutDialog onClose={() => setConfirmLogout(false)} />}
    </div>
  );
}

function AccountCard({ onClick }: { onClick: () => void }) {
  const user = useAuthStore((s) => s.user);
  const card = accountCardView(user);
  return (
    <button
      type="button"
      data-testid="account-card"
      onClick={onClick}
      className="flex w-full items-center gap-3 rounded-2xl border border-app-border bg-app-card p-4 text-left hover:bg-app-hover"
    >
      <span
        className="flex h-12 w-12 shrink-0 items-center justify-center overflow-hidden rounded-full text-lg font-bold"
        style={{ background: '#E8EAF6', color: '#3F51B5' }}
      >
        {card.picture ? <img src={card.picture} alt="" className="h-full w-full object-cover" /> : card.initial}
      </span>
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="truncate text-lg font-semibold text-app-text">{card.title}</span>
        {card.subtitle && <span className="truncate text-sm text-app-text-secondary">{card.subtitle}</span>}
      </span>
      <ChevronRight size={20} className="text-app-text-muted" />
    </button>
  );
}
