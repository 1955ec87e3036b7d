// Entry of the 4-digit code sent by e-mail, with a resend after a one-minute countdown.
import { useEffect, useRef, useState, type ChangeEvent, type KeyboardEvent } from 'react';

import { AlertDialog } from '../../ui/AlertDialog';
import { BackArrowIcon, CheckCircleIcon, InfoIcon, MailIcon } from '../../ui/icons';
import { Spinner } from '../../ui/Spinner';
import { resendOtp, verifyOtp, type OtpPurpose, type VerifiedSession } from './authApi';
import { authErrorMessage } from './authErrors';
import { AuthMessage } from './AuthMessage';

export const OTP_LENGTH = 4;
export const RESEND_COUNTDOWN_S = 60;

export interface OtpScreenProps {
  email: string;
  purpose: OtpPurpose;
  onBack: () => void;
  onVerified: (session: VerifiedSession) => void | Promise<void>;
}

type Notice = { type: 'success' | 'error'; title: string; message: string } | null;

const EMPTY = ['', '', '', ''];

export function formatCountdown(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

export function OtpScreen({ email, purpose, onBack, onVerified }: OtpScreenProps) {
  const [digits, setDigitsState] = useState<string[]>(EMPTY);
  // The focus rules run inside the same event as an input, before React renders it: they read this.
  const current = useRef<string[]>(EMPTY);
  const setDigits = (next: string[]) => {
    current.current = next;
    setDigitsState(next);
  };
  const [error, setError] = useState('');
  const [submitting, setSubmitting] = useState(false);
  const [resending, setResending] = useState(false);
  const [deadline, setDeadline] = useState(() => Date.now() + RESEND_COUNTDOWN_S * 1000);
  const [secondsLeft, setSecondsLeft] = useState(RESEND_COUNTDOWN_S);
  const [notice, setNotice] = useState<Notice>(null);
  const boxes = useRef<Array<HTMLInputElement | null>>([]);
  const busy = useRef(false);

  useEffect(() => {
    const tick = () => setSecondsLeft(Math.max(0, Math.round((deadline - Date.now()) / 1000)));
    tick();
    const timer = setInterval(tick, 1000);
    return () => clearInterval(timer);
  }, [deadline]);

  useEffect(() => {
    boxes.current[0]?.focus();
  }, []);

  const focusBox = (i: number) => boxes.current[Math.max(0, Math.min(OTP_LENGTH - 1, i))]?.focus();

  const submit = async (code: string[]) => {
      if (busy.current) return;
      busy.current = true;
      setError('');
      setSubmitting(true);
      try {
        const session = await verifyOtp(email, code.join(''), purpose);
        await onVerified(session);
      } catch (err) {
        setError(authErrorMessage('Verify OTP', err));
        setDigits(EMPTY);
        focusBox(0);
      } finally {
        busy.current = false;
        setSubmitting(false);
      }
  };

  const onInput = (i: number, e: ChangeEvent<HTMLInputElement>) => {
    const typed = e.target.value.replace(/\D/g, '');
    const next = [...current.current];
    setError('');
    if (typed.length > 1) {
      let last = i;
      for (let k = 0; k < typed.length && i + k < OTP_LENGTH; k++) {
        next[i + k] = typed[k];
        last = i + k;
      }
      setDigits(next);
      focusBox(Math.min(last + 1, OTP_LENGTH - 1));
      if (next.every((d) => d !== '')) void submit(next);
      return;
    }
    next[i] = typed;
    setDigits(next);
    if (typed) {
      if (i < OTP_LENGTH - 1) focusBox(i + 1);
      else if (next.every((d) => d !== '')) void submit(next);
    }
  };

  const onKeyDown = (i: number, e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Backspace' && current.current[i] === '' && i > 0) {
      e.preventDefault();
      focusBox(i - 1);
    }
  };

  const onFocus = (i: number) => {
    const firstEmpty = current.current.findIndex((d) => d === '');
    if (firstEmpty >= 0 && i > firstEmpty) focusBox(firstEmpty);
  };

  const resend = async () => {
    if (secondsLeft > 0 || resending) return;
    setError('');
    setResending(true);
    try {
      await resendOtp(email, purpose);
      setDigits(EMPTY);
      focusBox(0);
      setDeadline(Date.now() + RESEND_COUNTDOWN_S * 1000);
      setSecondsLeft(RESEND_COUNTDOWN_S);
      setNotice({ type: 'success', title: 'Success', message: 'OTP has been resent to your email' });
    } catch (err) {
      setNotice({ type: 'error', title: 'Error', message: authErrorMessage('Resend OTP', err) });
    } finally {
      setResending(false);
    }
  };

  const complete = digits.every((d) => d !== '');

  return (
    <div className="relative flex min-h-screen flex-col items-center justify-center bg-app-bg px-6 py-10">
      <button
        type="button"
        aria-label="Back"
        className="absolute left-4 top-4 rounded-lg p-2 text-app-text hover:bg-app-hover"
        onClick={onBack}
      >
        <BackArrowIcon />
      </button>
      <div className="flex w-full max-w-sm flex-col items-center gap-5">
        <div className="flex h-24 w-24 items-center justify-center rounded-full text-app-primary" style={{ background: '#FFF0F0' }}>
          <MailIcon />
        </div>
        <h1 className="text-2xl font-bold text-app-text">Verify Your Email</h1>
        <p className="text-center text-app-text-secondary">
          We've sent a {OTP_LENGTH}-digit code to
          <br />
          <span className="text-lg font-bold text-app-text">{email}</span>
        </p>
        <div className="flex gap-4">
          {digits.map((d, i) => (
            <input
              key={i}
              ref={(el) => {
                boxes.current[i] = el;
              }}
              aria-label={`Digit ${i + 1}`}
              inputMode="numeric"
              autoComplete="one-time-code"
              maxLength={OTP_LENGTH}
              value={d}
              onChange={(e) => onInput(i, e)}
              onKeyDown={(e) => onKeyDown(i, e)}
              onFocus={() => onFocus(i)}
              className={
                'h-16 w-16 rounded-xl border-2 text-center text-2xl font-semibold text-app-text outline-none ' +
                (error ? 'border-app-primary-dark' : d ? 'border-app-primary bg-[#FFF0F0]' : 'border-app-border bg-white')
              }
            />
          ))}
        </div>
        <AuthMessage message={error} />
        <button
          type="button"
          disabled={submitting || !complete}
          onClick={() => void submit(digits)}
          className="flex min-h-[50px] w-full items-center justify-center gap-2 rounded-2xl bg-app-primary font-semibold text-white hover:bg-app-primary-dark disabled:opacity-50"
        >
          {submitting ? <Spinner /> : <CheckCircleIcon />}
          Verify OTP
        </button>
        {secondsLeft > 0 ? (
          <p className="text-sm text-app-text-secondary">Resend code in {formatCountdown(secondsLeft)}</p>
        ) : (
          <button
            type="button"
            disabled={resending}
            onClick={() => void resend()}
            className="text-sm font-semibold text-app-primary disabled:opacity-50"
          >
            {resending ? 'Sending...' : 'Resend OTP'}
          </button>
        )}
        <div className="flex w-full items-center gap-2 rounded-xl p-3 text-sm text-app-text-secondary" style={{ background: '#F0F0F0' }}>
          <InfoIcon />
          <span>Didn't receive the code? Check your spam folder or try resending.</span>
        </div>
      </div>
      {notice && (
        <AlertDialog
          type={notice.type}
          title={notice.title}
          message={notice.message}
          onClose={() => setNotice(null)}
          buttons={[{ label: 'OK', style: 'primary', onClick: () => setNotice(null) }]}
        />
      )}
    </div>
  );
}
