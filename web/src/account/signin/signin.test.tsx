import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { AxiosAdapter, InternalAxiosRequestConfig } from 'axios';
import { AxiosError } from 'axios';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';

import { setPendingSharedToken, takePendingSharedToken } from '../../lib/pendingSharedLink';
import { apiClient } from '../../server/apiClient';
import { useAuthStore } from '../../server/authStore';
import { installShellDouble, type ShellDouble } from '../../shell/double';
import { memoryVault } from '../../testing/memoryVault';
import { memorySettingsFile } from '../../testing/serverFakes';
import { LoginScreen } from './LoginScreen';
import { OtpScreen } from './OtpScreen';
import { RegisterScreen } from './RegisterScreen';

type Reply = { status: number; data: unknown };
let reply: (c: InternalAxiosRequestConfig) => Reply;
const sent: Array<{ url: string; body: unknown }> = [];

let double: ShellDouble;
beforeEach(() => {
  double = installShellDouble({ label: 'main' });
  for (const c of ['show', 'set_focus']) double.handle(`plugin:window|${c}`, () => null);
  sent.length = 0;
  reply = () => ({ status: 200, data: { data: {} } });
  const adapter: AxiosAdapter = async (config) => {
    sent.push({ url: config.url!, body: config.data ? JSON.parse(config.data as string) : undefined });
    const r = reply(config);
    const response = { ...r, statusText: '', headers: {}, config, request: {} };
    if (r.status >= 400) throw new AxiosError('Request failed', 'ERR_BAD_REQUEST', config, {}, response);
    return response;
  };
  apiClient.defaults.adapter = adapter;
  memorySettingsFile();
  memoryVault();
  useAuthStore.setState({ token: null, user: null, hydrated: true });
});
afterEach(() => {
  cleanup();
  double.restore();
  vi.useRealTimers();
  takePendingSharedToken();
});

const box = (i: number) => screen.getByLabelText(`Digit ${i}`) as HTMLInputElement;
const values = () => [1, 2, 3, 4].map((i) => box(i).value).join('|');
const verifyCalls = () => sent.filter((s) => s.url === '/auth/verify-otp');

function renderOtp(onVerified = vi.fn()) {
  render(<OtpScreen email="ann@example.com" purpose="login" onBack={() => {}} onVerified={onVerified} />);
  return onVerified;
}

describe('OtpScreen', () => {
  it('a pasted code fills every box and is submitted at once, digits only', async () => {
    reply = () => ({ status: 200, data: { data: { token: 't', user: { id: 1 } } } });
    const verified = renderOtp();
    expect(document.activeElement).toBe(box(1));
    fireEvent.change(box(1), { target: { value: '12-34' } });
    expect(values()).toBe('1|2|3|4');
    await waitFor(() => expect(verified).toHaveBeenCalledWith({ token: 't', user: { id: 1 } }));
    expect(verifyCalls()[0].body).toEqual({ email: 'ann@example.com', otp_code: '1234', purpose: 'login' });
  });

  it('pasting three digits into the second box completes the code', async () => {
    renderOtp();
    fireEvent.change(box(1), { target: { value: '9' } });
    expect(document.activeElement).toBe(box(2));
    fireEvent.change(box(2), { target: { value: '123' } });
    await waitFor(() => expect(verifyCalls()).toHaveLength(1));
    expect(verifyCalls()[0].body).toMatchObject({ otp_code: '9123' });
  });

  it('typing one digit at a time submits only from the fourth box; focus rules hold', () => {
    renderOtp();
    fireEvent.change(box(1), { target: { value: '1' } });
    fireEvent.change(box(2), { target: { value: '2' } });
    expect(document.activeElement).toBe(box(3));
    fireEvent.keyDown(box(3), { key: 'Backspace' });
    expect(document.activeElement).toBe(box(2));
    act(() => box(4).focus());
    expect(document.activeElement).toBe(box(3));
    fireEvent.change(box(3), { target: { value: 'x' } });
    expect(values()).toBe('1|2||');
    expect(verifyCalls()).toHaveLength(0);
    expect((screen.getByText('Verify OTP') as HTMLButtonElement).disabled).toBe(true);
  });

  it('a refused code clears the boxes, focuses the first, and never shows the server details', async () => {
    reply = () => ({ status: 400, data: { message: 'bad', data: { error_code: 'INVALID_OTP', details: 'short details' } } });
    renderOtp();
    fireEvent.change(box(1), { target: { value: '0000' } });
    expect(await screen.findByText('The verification code you entered is incorrect or has expired.')).toBeTruthy();
    expect(values()).toBe('|||');
    expect(document.activeElement).toBe(box(1));
  });

  it('a failure to start the session shows like a refused code', async () => {
    reply = () => ({ status: 200, data: { data: { token: 't', user: { id: 1 } } } });
    renderOtp(vi.fn().mockRejectedValue(new Error('The system keyring is locked.')));
    fireEvent.change(box(1), { target: { value: '1234' } });
    expect(await screen.findByText('The system keyring is locked.')).toBeTruthy();
    expect(values()).toBe('|||');
  });

  it('the resend link comes after 60 s; a resend restarts the countdown and says so', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    renderOtp();
    expect(screen.getByText('Resend code in 1:00')).toBeTruthy();
    act(() => vi.advanceTimersByTime(18_000));
    expect(screen.getByText('Resend code in 0:42')).toBeTruthy();
    act(() => vi.advanceTimersByTime(42_000));
    fireEvent.click(screen.getByText('Resend OTP'));
    expect(await screen.findByText('OTP has been resent to your email')).toBeTruthy();
    expect(sent.at(-1)).toEqual({ url: '/auth/resend-otp', body: { email: 'ann@example.com', purpose: 'login' } });
    expect(screen.getByText('Resend code in 1:00')).toBeTruthy();
    fireEvent.click(screen.getByText('OK'));
    expect(screen.queryByText('OTP has been resent to your email')).toBeNull();
  });

  it('a 429 on resend shows the rate-limit text in an error dialog', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    reply = (c) => (c.url === '/auth/resend-otp' ? { status: 429, data: {} } : { status: 200, data: {} });
    renderOtp();
    act(() => vi.advanceTimersByTime(60_000));
    fireEvent.click(screen.getByText('Resend OTP'));
    expect(await screen.findByText("You've made too many requests. Please wait a moment.")).toBeTruthy();
    expect(screen.getByRole('alertdialog').getAttribute('aria-label')).toBe('Error');
  });
});

function Where() {
  const l = useLocation();
  return <p data-testid="where">{l.pathname}</p>;
}

function renderAuthRoutes(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <Where />
      <Routes>
        <Route path="/login" element={<LoginScreen />} />
        <Route path="/register" element={<RegisterScreen />} />
        <Route path="*" element={<p>inside</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

describe('LoginScreen', () => {
  it('checks the address before sending; typing clears the message', async () => {
    renderAuthRoutes('/login');
    const field = screen.getByPlaceholderText('Enter your email');
    fireEvent.change(field, { target: { value: 'ann@example' } });
    fireEvent.click(screen.getByText('Sign In'));
    expect(screen.getByText('Email is missing domain extension (e.g. .com)')).toBeTruthy();
    fireEvent.change(field, { target: { value: 'ann@example.' } });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(sent).toHaveLength(0);
  });

  it('a refused address shows the Login text with short details', async () => {
    reply = () => ({ status: 404, data: { message: 'x', data: { error_code: 'ACCOUNT_NOT_CREATED' } } });
    renderAuthRoutes('/login');
    fireEvent.change(screen.getByPlaceholderText('Enter your email'), { target: { value: 'who@example.com' } });
    fireEvent.click(screen.getByText('Sign In'));
    expect(await screen.findByText('Email is not registered. Please register or login through a different account.')).toBeTruthy();
  });

  it('signs in with the address as typed and goes to a pending shared recording once', async () => {
    setPendingSharedToken('Team Sync'); // as a share link before sign-in leaves it
    reply = (c) =>
      c.url === '/auth/verify-otp' ? { status: 200, data: { data: { token: 'tok', user: { id: 3, email: 'ann@example.com' } } } } : { status: 200, data: {} };
    renderAuthRoutes('/login');
    fireEvent.change(screen.getByPlaceholderText('Enter your email'), { target: { value: ' ann@example.com ' } });
    fireEvent.click(screen.getByText('Sign In'));
    expect(await screen.findByText('Verify Your Email')).toBeTruthy();
    expect(sent[0]).toEqual({ url: '/database/login', body: { email: ' ann@example.com ' } });
    fireEvent.change(box(1), { target: { value: '0427' } });
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/shared/Team%20Sync'));
    expect(useAuthStore.getState().token).toBe('tok');
    expect(takePendingSharedToken()).toBeNull();
  });
});

describe('RegisterScreen', () => {
  it('signs up with purpose "signup", goes home and leaves a pending share for the next sign-in', async () => {
    setPendingSharedToken('keep');
    reply = (c) =>
      c.url === '/auth/verify-otp' ? { status: 200, data: { data: { token: 'tok', user: { id: 4 } } } } : { status: 200, data: {} };
    renderAuthRoutes('/register');
    fireEvent.change(screen.getByPlaceholderText('Enter your name'), { target: { value: 'Bo' } });
    fireEvent.change(screen.getByPlaceholderText('Enter your email'), { target: { value: 'bo@example.com' } });
    fireEvent.click(screen.getByText('Sign Up'));
    expect(await screen.findByText('Verify Your Email')).toBeTruthy();
    expect(sent[0]).toEqual({ url: '/database/register', body: { name: 'Bo', email: 'bo@example.com' } });
    fireEvent.click(screen.getByLabelText('Back'));
    expect((screen.getByPlaceholderText('Enter your name') as HTMLInputElement).value).toBe('Bo');
    fireEvent.click(screen.getByText('Sign Up'));
    fireEvent.change(await screen.findByLabelText('Digit 1'), { target: { value: '0427' } });
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/'));
    expect(verifyCalls()[0].body).toMatchObject({ purpose: 'signup' });
    expect(takePendingSharedToken()).toBe('keep');
  });
});
