import type { AxiosAdapter, InternalAxiosRequestConfig } from 'axios';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useAlertQueueStore } from '../app/alerts';
import { installShellDouble, type ShellDouble } from '../shell/double';
import { apiClient, describeError, errorMessage } from './apiClient';
import { useAuthStore } from './authStore';
import { memorySettingsFile, memoryVault } from './testSupport';

type Answer = { status: number; data: unknown };
let answer: (config: InternalAxiosRequestConfig) => Answer | Promise<Answer>;
const seen: InternalAxiosRequestConfig[] = [];

const adapter: AxiosAdapter = async (config) => {
  seen.push(config);
  const a = await answer(config);
  const response = { ...a, statusText: '', headers: {}, config, request: {} };
  if (config.validateStatus?.(a.status) ?? true) return response;
  const { AxiosError } = await import('axios');
  throw new AxiosError(`Request failed with status code ${a.status}`, 'ERR_BAD_RESPONSE', config, {}, response);
};

let double: ShellDouble;
beforeEach(() => {
  double = installShellDouble({ config: { apiBaseUrl: 'https://api.example/api' } });
  double.handle('plugin:opener|open_url', () => null);
  apiClient.defaults.adapter = adapter;
  seen.length = 0;
  answer = () => ({ status: 200, data: { data: { ok: true } } });
  memorySettingsFile();
  memoryVault();
  useAuthStore.setState({ token: 'secret-token', user: { id: 1 }, hydrated: true });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  double.restore();
  useAlertQueueStore.setState({ queue: [] });
  vi.useRealTimers();
  window.location.hash = '';
});

const authOf = (c: InternalAxiosRequestConfig) => c.headers.get('Authorization') ?? null;

describe('requests', () => {
  it('go to the configured API with the token of the moment, and the answer is returned unchanged', async () => {
    const res = await apiClient.get('/table/user_data');
    expect(res.data).toEqual({ data: { ok: true } });
    expect(seen[0].baseURL).toBe('https://api.example/api');
    expect(authOf(seen[0])).toBe('Bearer secret-token');
    expect(seen[0].headers.get('ngrok-skip-browser-warning')).toBe('true');
    expect(seen[0].timeout).toBeGreaterThan(0);
    useAuthStore.setState({ token: null });
    await apiClient.get('/table/user_data');
    expect(authOf(seen[1])).toBeNull();
  });

  it('never send the token to another origin, whatever the caller puts in the headers', async () => {
    await apiClient.get('https://storage.example/file.wav');
    await apiClient.get('https://api.example.evil.test/api/x');
    await apiClient.get('//evil.test/api/x');
    await apiClient.get('/x', { headers: { Authorization: 'Bearer forged' }, baseURL: 'https://evil.test' });
    expect(seen.map(authOf)).toEqual([null, null, null, 'Bearer secret-token']);
    expect(seen[3].baseURL).toBe('https://api.example/api');
  });
});

describe('failures', () => {
  it('a 401 starts the sign-out and still reaches the caller', async () => {
    answer = () => ({ status: 401, data: { message: 'expired' } });
    const logout = vi.spyOn(useAuthStore.getState(), 'logout');
    await expect(apiClient.get('/recordings')).rejects.toMatchObject({ response: { status: 401 } });
    expect(logout).toHaveBeenCalledOnce();
    await vi.waitFor(() => expect(useAuthStore.getState().token).toBeNull());
  });

  it('carry no token once they reach the caller, and log as method, path, status and message', async () => {
    answer = () => ({ status: 500, data: { message: 'boom' } });
    const err = await apiClient.post('/recordings?x=1', { a: 1 }).catch((e) => e);
    expect(JSON.stringify(err.toJSON())).not.toContain('secret-token');
    expect(authOf(err.config)).toBeNull();
    expect(describeError(err)).toBe('POST /recordings 500: Request failed with status code 500');
    expect(errorMessage(err, 'fallback')).toBe('boom');
  });
});

describe('storage full', () => {
  const full = (extra: object = {}) => ({
    status: 402,
    data: { data: { error_code: 'STORAGE_LIMIT_REACHED', contact_us_url: 'https://web.example/contact?x' }, ...extra },
  });
  const titles = () => useAlertQueueStore.getState().queue.map((a) => a.title);

  it('shows one alert per minute however many answers say so; other 402s are plain failures', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2030-01-01T00:00:00Z'));
    answer = () => full();
    for (let i = 0; i < 3; i++) await apiClient.post('/x').catch(() => {});
    expect(titles()).toEqual(['ZudavUruza Storage Full']);
    vi.setSystemTime(new Date('2030-01-01T00:00:59.999Z'));
    await apiClient.post('/x').catch(() => {});
    expect(titles()).toHaveLength(1);
    vi.setSystemTime(new Date('2030-01-01T00:01:00Z'));
    await apiClient.post('/x').catch(() => {});
    expect(titles()).toHaveLength(2);
    answer = () => ({ status: 402, data: { data: { error_code: 'PAYMENT_REQUIRED' } } });
    vi.setSystemTime(new Date('2030-01-01T00:05:00Z'));
    await apiClient.post('/x').catch(() => {});
    expect(titles()).toHaveLength(2);
  });

  it('organisation wording, and "Contact Us" opens the contact form while signed in', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2031-01-01T00:00:00Z'));
    useAuthStore.setState({ user: { id: 1, organization_id: 4 } });
    answer = () => full();
    await apiClient.post('/x').catch(() => {});
    const alert = useAlertQueueStore.getState().queue[0];
    expect(alert.type).toBe('warning');
    expect(alert.message).toMatch(/^Your organization has used all of its ZudavUruza storage/);
    expect(alert.buttons.map((b) => [b.label, b.style])).toEqual([
      ['Not Now', 'secondary'],
      ['Contact Us', 'primary'],
    ]);
    alert.buttons[1].onClick!();
    expect(decodeURIComponent(window.location.hash.replace(/\+/g, ' '))).toBe(
      '#/contact-us?feedbackType=inquiry&message=Hi, our organization has used all of its ZudavUruza storage and needs more space. Please get in touch.',
    );
  });

  it('signed out, "Contact Us" opens the link from the answer in the browser', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2032-01-01T00:00:00Z'));
    answer = () => full();
    await apiClient.post('/x').catch(() => {});
    useAuthStore.setState({ token: null, user: null });
    const alert = useAlertQueueStore.getState().queue[0];
    expect(alert.message).toMatch(/^You've used all 50 GB/);
    alert.buttons[1].onClick!();
    expect(double.callsTo('plugin:opener|open_url')[0].args).toEqual({ url: 'https://web.example/contact?x' });
  });
});
