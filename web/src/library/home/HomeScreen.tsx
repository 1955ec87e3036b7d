// The start screen: record or import, the month's figures, pending action items, saves waiting to
// sync, the storage card and the profile menu with language, settings, console and log-out.
import { useRef, useState } from 'react';

import { acceptTerms, LogOutDialog, TermsModal } from '../../account';
import { SaveFailureDialog } from '../../recording';
import { useAuthStore } from '../../server/authStore';
import { describeError } from '../../server/errors';
import { useLanguageStore } from '../../server/languageStore';
import { HomeHeader } from './HomeHeader';
import { HomeStorageCard } from './HomeStorageCard';
import { HomeTiles } from './HomeTiles';
import { LanguagePicker } from './LanguagePicker';
import { ReadyToRecord } from './ReadyToRecord';
import { useColumnScale } from './useColumnScale';
import { useHomeData } from './useHomeData';
import { useOffline } from './useOffline';

export { actionItemsSubtitle, avatarLetter, LANGUAGE_NOTE } from './homeText';

export function HomeScreen() {
  const { user, token } = useAuthStore();
  const language = useLanguageStore((s) => s.language);
  const offline = useOffline();
  const [confirmLogout, setConfirmLogout] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const area = useRef<HTMLDivElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const scale = useColumnScale(area, column);
  const { pendingCount, monthly, minutes } = useHomeData(!!user);

  async function onAcceptTerms() {
    try {
      const answer = await acceptTerms();
      await useAuthStore.getState().updateUser({ tandc: answer.tandc, tandc_ts: answer.tandc_ts });
    } catch (err) {
      console.warn('[home] Failed to accept Terms and Conditions:', describeError(err));
    }
  }

  const compact = '[@media(max-height:800px)]:gap-3 [@media(max-height:700px)]:gap-2';
  return (
    <div className="flex h-full flex-col">
      <HomeHeader user={user} token={token} offline={offline} onLanguage={() => setPickerOpen(true)} onLogout={() => setConfirmLogout(true)} />

      <div ref={area} className="flex min-h-0 flex-1 items-center justify-center">
        <div ref={column} data-testid="home-column" className={'flex w-full max-w-[42rem] flex-col gap-4 ' + compact} style={{ transform: `scale(${scale})` }}>
          <ReadyToRecord offline={offline} language={language} onPickLanguage={() => setPickerOpen(true)} />
          <HomeTiles monthly={monthly} minutes={minutes} pendingCount={pendingCount} />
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
