// Home until its screen arrives: the terms must still be accepted before anything else, and saves
// waiting on this device or a failed background save are shown.
import { acceptTerms, TermsModal, useAuthStore } from '../account';
import { PendingSyncPill, SaveFailureDialog } from '../recording';
import { Placeholder } from './Placeholder';

export async function acceptTermsForUser(): Promise<void> {
  const answer = await acceptTerms();
  await useAuthStore.getState().updateUser({ tandc: answer.tandc, tandc_ts: answer.tandc_ts });
}

export function HomePlaceholder() {
  const tandc = useAuthStore((s) => s.user?.tandc);
  return (
    <>
      <div className="flex justify-center pt-3">
        <PendingSyncPill />
      </div>
      <Placeholder title="Home" />
      <SaveFailureDialog />
      <TermsModal
        visible={tandc === false}
        onAccept={() => void acceptTermsForUser().catch((err) => console.warn('[home] accepting the terms failed:', err instanceof Error ? err.message : err))}
      />
    </>
  );
}
