// Sign-up: a name and an e-mail address, then the code sent to it.
import { useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';

import { useAuthStore } from '../../server/authStore';
import { AuthMessage } from './AuthMessage';
import { registerAccount, type VerifiedSession } from './authApi';
import { authErrorMessage } from './authErrors';
import { AuthFormFooter, FIELD_CLASS, RequiredLabel } from './LoginScreen';
import { OtpScreen } from './OtpScreen';

export function RegisterScreen() {
  const navigate = useNavigate();
  const [step, setStep] = useState<'form' | 'otp'>('form');
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [message, setMessage] = useState('');
  const [sending, setSending] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (sending) return;
    setMessage('');
    setSending(true);
    try {
      await registerAccount(name, email);
      setStep('otp');
    } catch (err) {
      setMessage(authErrorMessage('Register', err));
    } finally {
      setSending(false);
    }
  };

  // Sign-up leaves a pending shared recording for the next sign-in.
  const verified = async ({ token, user }: VerifiedSession) => {
    await useAuthStore.getState().login(token, user);
    navigate('/', { replace: true });
  };

  if (step === 'otp') {
    return <OtpScreen email={email} purpose="signup" onBack={() => setStep('form')} onVerified={verified} />;
  }

  return (
    <div className="flex min-h-screen items-center justify-center bg-app-bg px-6 py-10">
      <form onSubmit={submit} className="flex w-full max-w-sm flex-col items-center gap-5">
        <h1 className="text-2xl font-bold text-app-text">Create Account</h1>
        <p className="text-app-text-secondary">Sign up to start recording</p>
        <label className="flex w-full flex-col gap-1 text-sm font-medium text-app-text">
          <RequiredLabel text="Name" />
          <input required autoFocus placeholder="Enter your name" value={name} onChange={(e) => setName(e.target.value)} className={FIELD_CLASS} />
        </label>
        <label className="flex w-full flex-col gap-1 text-sm font-medium text-app-text">
          <RequiredLabel text="Email" />
          <input
            required
            type="email"
            placeholder="Enter your email"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
            className={FIELD_CLASS}
          />
        </label>
        <AuthMessage message={message} />
        <AuthFormFooter label="Sign Up" sending={sending} question="Already have an account?" linkText="Login" linkTo="/login" />
      </form>
    </div>
  );
}
