// Acceptance of the terms and the privacy policy; the only way out is to accept.
import { useEffect, useState, type MouseEvent } from 'react';
import { Check, FileText } from 'react-feather';

import { openExternal } from '../../lib/external';
import { privacyPageUrl, termsPageUrl } from '../../server/urls';
import { ModalLayer } from '../../ui/ModalLayer';

export interface TermsModalProps {
  visible: boolean;
  onAccept: () => void;
}

export function TermsModal({ visible, onAccept }: TermsModalProps) {
  const [ticked, setTicked] = useState(false);
  useEffect(() => {
    if (visible) setTicked(false);
  }, [visible]);
  if (!visible) return null;

  const open = (url: string) => (e: MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    void openExternal(url).catch((err) => console.warn('[account] could not open the page:', err instanceof Error ? err.message : err));
  };

  return (
    <ModalLayer>
      <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 px-5">
        <div role="dialog" aria-modal="true" aria-label="Terms & Conditions" className="flex w-full max-w-[380px] flex-col items-center gap-4 rounded-3xl bg-white p-7 shadow-2xl">
          <div className="flex h-16 w-16 items-center justify-center rounded-full text-app-primary" style={{ background: '#FFF0F0' }}>
            <FileText size={28} />
          </div>
          <h2 className="text-xl font-bold" style={{ color: '#0e1016' }}>
            Terms &amp; Conditions
          </h2>
          <p className="text-center text-sm" style={{ color: '#5f677a' }}>
            Please review and accept our Terms and Conditions and Privacy Policy to continue using the app.
          </p>
          <div
            role="checkbox"
            aria-checked={ticked}
            tabIndex={0}
            className="flex cursor-pointer items-start gap-3 text-sm"
            style={{ color: '#0e1016' }}
            onClick={() => setTicked((t) => !t)}
            onKeyDown={(e) => {
              if (e.key === ' ' || e.key === 'Enter') {
                e.preventDefault();
                setTicked((t) => !t);
              }
            }}
          >
            <span
              data-testid="terms-box"
              className={
                'flex h-5 w-5 shrink-0 items-center justify-center rounded border-2 ' +
                (ticked ? 'border-app-primary bg-app-primary' : 'border-app-border bg-white')
              }
            >
              {ticked && <Check size={14} color="white" />}
            </span>
            <span>
              I have read and agree to the{' '}
              <a href="#" className="text-app-primary underline" onClick={open(termsPageUrl())}>
                Terms and Conditions
              </a>{' '}
              and{' '}
              <a href="#" className="text-app-primary underline" onClick={open(privacyPageUrl())}>
                Privacy Policy
              </a>
            </span>
          </div>
          <button
            type="button"
            disabled={!ticked}
            onClick={onAccept}
            className="min-h-[50px] w-full rounded-2xl bg-app-primary font-semibold text-white disabled:bg-gray-300"
          >
            Accept &amp; Continue
          </button>
        </div>
      </div>
    </ModalLayer>
  );
}
