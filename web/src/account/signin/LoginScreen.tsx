// Sign-in with an e-mail address and a code sent to it.
import { useState, type FormEvent } from 'react';
import { Link, useNavigate } from 'react-router';

import logoUrl from '../../assets/logo.svg';
import { takePendingSharedToken } from '../../lib/pendingSharedLink';
import { useAuthStore } from '../../server/authStore';
import { GoogleLogo } from '../../ui/icons';
import { Spinner } from '../../ui/Spinner';
import { requestLoginCode, type VerifiedSession } from './authApi';
import { authErrorMessage, validateEmail } from './authErrors';
import { AuthMessage } from './AuthMessage';
import { OtpScreen } from './OtpScreen';

/** The product logo (also on Home). */
export const LOGO_PATH = logoUrl;

export const FIELD_CLASS =
  'min-h-[48px] rounded-xl border border-app-border bg-white px-4 text-base outline-none focus:border-app-primary';

export function RequiredLabel({ text }: { text: string }) {
  return (
    <span>
      {text}
      <span className="text-red-500"> *</span>
    </span>
  );
}

/** The submit button, the divider, the unavailable Google button and the link to the other form. */
export function AuthFormFooter({ label, sending, question, linkText, linkTo }: {
  label: string;
  sending: boolean;
  question: string;
  linkText: string;
  linkTo: string;
}) {
  return (
    <>
      <button
        type="submit"
        disabled={sending}
        className="flex min-h-[50px] w-full items-center justify-center rounded-2xl bg-app-primary font-semibold text-white hover:bg-app-primary-dark disabled:opacity-60"
      >
        {sending ? <Spinner /> : label}
      </button>
      <OrDivider />
      <GoogleButton />
      <p className="text-sm text-app-text-secondary">
        {question}{' '}
        <Link to={linkTo} className="font-semibold text-app-primary">
          {linkText}
        </Link>
      </p>
    </>
  );
}

function GoogleButton() {
  return (
    <button
      type="button"
      disabled
      title="Google sign-in is not available yet"
      className="flex min-h-[48px] w-full items-center justify-center gap-2 rounded-2xl border border-app-border bg-white font-medium text-app-text disabled:opacity-60"
    >
      <GoogleLogo />
      Google
    </button>
  );
}

function OrDivider() {
  return (
    <div className="flex w-full items-center gap-3 text-sm text-app-text-muted">
      <span className="h-px flex-1 bg-app-border" />
      or continue with
      <span className="h-px flex-1 bg-app-border" />
    </div>
  );
}

export function LoginScreen() {
  const navigate = useNavigate();
  const [step, setStep] = useState<'email' | 'otp'>('email');
  const [email, setEmail] = useState('');
  const [message, setMessage] = useState('');
  const [sending, setSending] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (sending) return;
    const check = validateEmail(email);
    if (!check.valid) {
      setMessage(check.message);
      return;
    }
    setMessage('');
    setSending(true);
    try {
      await requestLoginCode(email);
      setStep('otp');
    } catch (err) {
      setMessage(authErrorMessage('Login', err));
    } finally {
      setSending(false);
    }
  };

  const verified = async ({ token, user }: VerifiedSession) => {
    await useAuthStore.getState().login(token, user);
    const shared = takePendingSharedToken();
    navigate(shared ? `/shared/${encodeURIComponent(shared)}` : '/', { replace: true });
  };

  if (step === 'otp') {
    return <OtpScreen email={email} purpose="login" onBack={() => setStep('email')} onVerified={verified} />;
  }

  return (
    <div className="flex min-h-screen items-center justify-center bg-app-bg px-6 py-10">
      <form noValidate onSubmit={submit} className="flex w-full max-w-sm flex-col items-center gap-5">
        <img src={LOGO_PATH} alt="VevurIviru" className="h-16" />
        <p className="text-app-text-secondary">Record • Transcribe • Summarize</p>
        <label className="flex w-full flex-col gap-1 text-sm font-medium text-app-text">
          <RequiredLabel text="Email" />
          <input
            type="text"
            inputMode="email"
            autoFocus
            placeholder="Enter your email"
            value={email}
            onChange={(e) => {
              setEmail(e.target.value);
              setMessage('');
            }}
            className={FIELD_CLASS}
          />
        </label>
        <AuthMessage message={message} />
        <AuthFormFooter label="Sign In" sending={sending} question="Don't have an account?" linkText="Register" linkTo="/register" />
      </form>
    </div>
  );
}
