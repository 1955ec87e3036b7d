// The start screen: record or import, the month's figures, pending action items, saves waiting to
// sync, the storage card and the profile menu with language, settings, console and log-out.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { Calendar, CheckSquare, ChevronDown, ChevronRight, Clock, Info, Mic, Minimize2, Upload, WifiOff } from 'react-feather';
import { useNavigate } from 'react-router';

import logoUrl from '../../assets/logo.svg';
import { acceptTerms, LogOutDialog, TermsModal } from '../../account';
import { openExternal } from '../../lib/external';
import { formatLanguageName } from '../../lib/languages';
import { minimizeMainToFloater, PendingSyncPill, SaveFailureDialog, startRecordingFromAnywhere, UploadRecordingButton } from '../../recording';
import { countActionItems } from '../../server/actionItems';
import { useAuthStore } from '../../server/authStore';
import { describeError } from '../../server/errors';
import { useLanguageStore } from '../../server/languageStore';
import { getStats } from '../../server/recordingsApi';
import { isOrganizationAdmin } from '../../server/roles';
import { webLoginUrl } from '../../server/urls';
import { HomeStorageCard } from './HomeStorageCard';
import { LanguagePicker } from './LanguagePicker';
import { ProfileMenu } from './ProfileMenu';
import { useColumnScale } from './useColumnScale';

export const LANGUAGE_NOTE =
  'Supports English + selected language only. Multi-language conversations with more than two languages are not currently supported.';
const FLOATER_TIP = 'Hide the app and show only a small floating control bar — handy mid-meeting or on a screen share';

export function actionItemsSubtitle(count: number | null): string {
  if (count === null) return 'Track what came out of your meetings';
  return count === 0 ? 'Nothing pending right now' : `${count} pending`;
}

export function avatarLetter(user: { email?: unknown; name?: unknown } | null | undefined): string {
  for (const v of [user?.email, user?.name]) if (typeof v === 'string' && v !== '') return v[0].toUpperCase();
  return 'U';
}

function useOffline(): boolean {
  const [offline, setOffline] = useState(() => !navigator.onLine);
  useEffect(() => {
    const on = () => setOffline(false);
    const off = () => setOffline(true);
    window.addEventListener('online', on);
    window.addEventListener('offline', off);
    return () => {
      window.removeEventListener('online', on);
      window.removeEventListener('offline', off);
    };
  }, []);
  return offline;
}

export function HomeScreen() {
  const navigate = useNavigate();
  const { user, token } = useAuthStore();
  const language = useLanguageStore((s) => s.language);
  const offline = useOffline();
  const [menuOpen, setMenuOpen] = useState(false);
  const [confirmLogout, setConfirmLogout] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [noteOpen, setNoteOpen] = useState(false);
  const [pendingCount, setPendingCount] = useState<number | null>(null);
  const area = useRef<HTMLDivElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const scale = useColumnScale(area, column);
  const signedIn = !!user;

  useEffect(() => {
    useAuthStore
      .getState()
      .refreshUser()
      .catch((err) => console.warn('[home] refreshing the user failed:', describeError(err)));
  }, []);

  useEffect(() => {
    if (!signedIn) {
      setPendingCount(null);
      return;
    }
    let live = true;
    countActionItems('pending')
      .then((n) => live && setPendingCount(n))
      .catch((err) => console.warn('[home] failed to load pending action items:', describeError(err)));
    return () => {
      live = false;
    };
  }, [signedIn]);

  const stats = useQuery({ queryKey: ['stats'], queryFn: getStats });
  const monthly = stats.isPending ? '' : String(stats.data?.monthly_recordings_count ?? 0);
  const minutes = Math.round(stats.data?.recording_time ?? 0) || 0;

  async function onAcceptTerms() {
    try {
      const answer = await acceptTerms();
      await useAuthStore.getState().updateUser({ tandc: answer.tandc, tandc_ts: answer.tandc_ts });
    } catch (err) {
      console.warn('[home] Failed to accept Terms and Conditions:', describeError(err));
    }
  }

  function openConsole() {
    if (!token) return;
    // The link carries the session: it goes to the browser and nowhere else (not to any log).
    openExternal(webLoginUrl(token)).catch(() => console.warn('[home] could not open the Enterprise Console'));
  }

  const compact = '[@media(max-height:800px)]:gap-3 [@media(max-height:700px)]:gap-2';
  return (
    <div className="flex h-full flex-col">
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
              onLanguage={() => setPickerOpen(true)}
              onSettings={() => navigate('/settings')}
              onConsole={openConsole}
              onLogout={() => setConfirmLogout(true)}
              onClose={() => setMenuOpen(false)}
            />
          )}
        </div>
      </header>

      <div ref={area} className="flex min-h-0 flex-1 items-center justify-center">
        <div ref={column} data-testid="home-column" className={'flex w-full max-w-[42rem] flex-col gap-4 ' + compact} style={{ transform: `scale(${scale})` }}>
          <section className="flex flex-col items-center gap-2 rounded-2xl bg-app-card p-6 text-center">
            <Mic size={36} className="text-app-primary" />
            <h1 className="text-2xl font-bold">Ready to Record?</h1>
            <p className="text-app-text-secondary">Start capturing your meeting with one tap.</p>
            {!offline && (
              <div className="flex items-center gap-2" data-testid="language-row">
                <button type="button" className="flex items-center gap-1 rounded-full border border-app-border px-3 py-1" onClick={() => setPickerOpen(true)}>
                  {formatLanguageName(language)}
                  <ChevronDown size={16} />
                </button>
                <button type="button" aria-label="About languages" onClick={() => setNoteOpen((o) => !o)}>
                  <Info size={16} />
                </button>
              </div>
            )}
            {!offline && noteOpen && <p className="text-xs text-app-text-secondary">{LANGUAGE_NOTE}</p>}
            <div className="mt-2 flex items-center gap-3">
              <button
                type="button"
                className="flex items-center gap-2 rounded-full bg-app-primary px-6 py-3 font-semibold text-white hover:bg-app-primary-dark"
                onClick={() => void startRecordingFromAnywhere(navigate).catch((err) => console.warn('[home] start failed:', describeError(err)))}
              >
                <Mic size={18} /> Start Recording
              </button>
              <UploadRecordingButton
                onBeforePick={() => !!useAuthStore.getState().user}
                renderTrigger={({ onClick, busy }) => (
                  <button
                    type="button"
                    title="Upload a recording"
                    aria-label="Upload a recording"
                    disabled={busy}
                    className="flex h-12 w-12 items-center justify-center rounded-full border border-app-border bg-app-card disabled:opacity-50"
                    onClick={onClick}
                  >
                    <Upload size={18} />
                  </button>
                )}
              />
            </div>
          </section>

          <div className="grid grid-cols-2 gap-4">
            <button type="button" data-testid="month-tile" className="flex flex-col gap-1 rounded-2xl bg-app-card p-4 text-left hover:bg-app-hover" onClick={() => navigate('/history')}>
              <span className="flex items-center gap-2 text-sm text-app-text-secondary">
                <Calendar size={16} /> This Month <ChevronRight size={14} />
              </span>
              <span className="text-3xl font-bold" data-testid="monthly-count">{monthly}</span>
              <span className="text-sm text-app-text-secondary">meetings recorded this month</span>
            </button>
            <div className="flex flex-col gap-1 rounded-2xl bg-app-card p-4">
              <span className="flex items-center gap-2 text-sm text-app-text-secondary">
                <Clock size={16} /> Total Time this month
              </span>
              <span className="text-3xl font-bold" data-testid="monthly-minutes">{minutes}</span>
              <span className="text-sm text-app-text-secondary">minutes used this month</span>
            </div>
          </div>

          <button type="button" className="flex items-center gap-3 rounded-2xl bg-app-card p-4 text-left hover:bg-app-hover" onClick={() => navigate('/action-items')}>
            <CheckSquare size={22} className="text-app-primary" />
            <span className="flex flex-col">
              <span className="flex items-center gap-2 font-semibold">
                View Action Items
                <span className="rounded bg-[#FF6B6B] px-1 text-[9px] font-bold text-white">NEW</span>
              </span>
              <span className="text-sm text-app-text-secondary" data-testid="action-items-subtitle">{actionItemsSubtitle(pendingCount)}</span>
            </span>
          </button>

          <HomeStorageCard />
        </div>
      </div>

      {pickerOpen && (
        <LanguagePicker
          current={language}
          onClose={() => setPickerOpen(false)}
          onChoose={(name) => {
            setPickerOpen(false);
            void useLanguageStore.getState().setLanguage(name);
          }}
        />
      )}
      {confirmLogout && <LogOutDialog onClose={() => setConfirmLogout(false)} />}
      <SaveFailureDialog />
      <TermsModal visible={user?.tandc === false} onAccept={() => void onAcceptTerms()} />
    </div>
  );
}
