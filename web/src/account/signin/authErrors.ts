// Texts for failed sign-in calls, and the e-mail address check of the sign-in form.
import { errorBody, isApiFailure } from '../../server/errors';

export type AuthAction = 'Login' | 'Register' | 'Verify OTP' | 'Resend OTP';

const BASE_TEXT: Record<AuthAction, string> = {
  Login: "We couldn't log you in. Please check your email and try again.",
  Register: "We couldn't create your account. Please check your details and try again.",
  'Verify OTP': 'The verification code you entered is incorrect or has expired.',
  'Resend OTP': "We couldn't send a new code. Please wait a moment and try again.",
};

const CODE_TEXT: Record<string, string> = {
  RATE_LIMIT_EXCEEDED: "You've made too many requests. Please wait a moment.",
  NETWORK_ERROR: 'Connection failed. Please check your internet and try again.',
  TIMEOUT: 'The server is taking too long to respond. Please try again.',
  INTERNAL_SERVER_ERROR: 'Our servers are having a momentary issue. Please try again later.',
  ACCOUNT_NOT_CREATED: 'Email is not registered. Please register or login through a different account.',
};

export function authErrorMessage(action: AuthAction, err: unknown): string {
  const base = BASE_TEXT[action];
  if (isApiFailure(err)) {
    const body = errorBody(err);
    const status = err.response?.status;
    const m = (typeof body?.message === 'string' && body.message) || err.message || '';
    const code = body?.data && typeof body.data === 'object' ? body.data.error_code : undefined;
    let text: string;
    if (status === 401) text = 'Your session has expired. Please log in again.';
    else if (status === 429) text = CODE_TEXT.RATE_LIMIT_EXCEEDED;
    else if (status === 403) text = m || base;
    else if (status !== undefined && status >= 500) text = CODE_TEXT.INTERNAL_SERVER_ERROR;
    else if (typeof code === 'string' && Object.hasOwn(CODE_TEXT, code)) text = CODE_TEXT[code];
    else if (m.toLowerCase().includes('network error')) text = CODE_TEXT.NETWORK_ERROR;
    else if (m.toLowerCase().includes('timeout') || err.code === 'ECONNABORTED') text = CODE_TEXT.TIMEOUT;
    else text = base;
    const details = body?.data && typeof body.data === 'object' ? body.data.details : undefined;
    if (typeof details === 'string' && details !== '' && details.length < 100 && action !== 'Verify OTP') return details;
    return text;
  }
  if (err instanceof Error && err.message) return err.message;
  return base;
}

export type EmailCheck = { valid: true } | { valid: false; message: string };

const EMAIL_FORM = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function validateEmail(typed: string): EmailCheck {
  const text = typed.trim();
  if (!text) return { valid: false, message: 'Please enter email' };
  const at = text.indexOf('@');
  if (at < 0) return { valid: false, message: "Email is missing '@' symbol" };
  const domain = text.slice(at + 1).split('@')[0];
  if (!domain || !domain.includes('.')) return { valid: false, message: 'Email is missing domain extension (e.g. .com)' };
  if (!EMAIL_FORM.test(text)) return { valid: false, message: 'Invalid email format' };
  return { valid: true };
}
