// The sign-in and sign-up endpoints.
import { apiClient, unwrapData } from '../../server/apiClient';
import type { UserRecord } from '../../server/types';

export type OtpPurpose = 'login' | 'signup';

export interface VerifiedSession {
  token: string;
  user: UserRecord;
}

export async function requestLoginCode(email: string): Promise<void> {
  await apiClient.post('/database/login', { email });
}

export async function registerAccount(name: string, email: string): Promise<void> {
  await apiClient.post('/database/register', { name, email });
}

export async function resendOtp(email: string, purpose: OtpPurpose): Promise<void> {
  await apiClient.post('/auth/resend-otp', { email, purpose });
}

export async function verifyOtp(email: string, otpCode: string, purpose: OtpPurpose): Promise<VerifiedSession> {
  const res = await apiClient.post('/auth/verify-otp', { email, otp_code: otpCode, purpose });
  const answer = unwrapData<Partial<VerifiedSession> | null>(res.data);
  if (!answer || typeof answer.token !== 'string' || !answer.token || !answer.user || typeof answer.user !== 'object') {
    throw new Error('The server did not start a session. Please try again.');
  }
  return { token: answer.token, user: answer.user };
}

export async function acceptTerms(): Promise<{ tandc?: boolean; tandc_ts?: string }> {
  const res = await apiClient.post('/database/accept-tandc', {});
  return unwrapData(res.data) ?? {};
}
