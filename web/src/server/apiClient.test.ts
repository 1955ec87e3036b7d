import type { AxiosAdapter, InternalAxiosRequestConfig } from 'axios';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installShellDouble, type ShellDouble } from '../shell/double';
import { apiClient, registerStorageFullHandler, registerUnauthorizedHandler } from './apiClient';
import { describeError, errorMessage } from './errors';
import { useAuthStore } from './authStore';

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
const unauthorized = vi.fn();
const storageFull = vi.fn();
beforeEach(() => {
  double = installShellDouble({ config: { apiBaseUrl: 'https://api.example/api' } });
  apiClient.defaults.adapter = adapter;
  seen.length = 0;
  answer = () => ({ status: 200, data: { data: { ok: true } } });
  useAuthStore.setState({ token: 'secret-token', user: { id: 1 } });
  unauthorized.mockReset();
  storageFull.mockReset();
  registerUnauthorizedHandler(unauthorized);
  registerStorageFullHandler(storageFull);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  double.restore();
  useAuthStore.setState({ token: null, user: null });
});

const authOf = (c: InternalAxiosRequestConfig) => c.headers.get('Authorization') ?? null;

describe('requests', () => {
  it('go to the configured API with the token of the moment, and the answer is returned unchanged', async () => {
    const res = await apiClient.get('/table/user_data');
    expect(res.data).toEqual({ data: { ok: true } });
    expect(seen[0].baseURL).toBe('https://api.example/api');
    expect(authOf(seen[0])).toBe('Bearer secret-token');
    expect(seen[0].timeout).toBeGreaterThan(0);
    useAuthStore.setState({ token: null });
    await apiClient.get('/table/user_data');
    expect(authOf(seen[1])).toBeNull();
  });

  it.each([
    { devBuild: true, testHooks: true, sent: true },
    { devBuild: true, testHooks: false, sent: true },
    { devBuild: false, testHooks: true, sent: true },
    { devBuild: false, testHooks: false, sent: false },
  ])('carry the tunnelling header only in development and test builds: %o', async ({ devBuild, testHooks, sent }) => {
    double.restore();
    double = installShellDouble({ config: { apiBaseUrl: 'https://api.example/api', devBuild, testHooks } });
    await apiClient.get('/table/user_data');
    // A caller's own copy of it does not get through a release build either.
    await apiClient.get('/table/user_data', { headers: { 'ngrok-skip-browser-warning': 'true' } });
    expect(seen.map((c) => c.headers.get('ngrok-skip-browser-warning') ?? null)).toEqual(sent ? ['true', 'true'] : [null, null]);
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
    await expect(apiClient.get('/recordings')).rejects.toMatchObject({ response: { status: 401 } });
    expect(unauthorized).toHaveBeenCalledOnce();
    expect(storageFull).not.toHaveBeenCalled();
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
  it.each([
    ['inside data', { data: { error_code: 'STORAGE_LIMIT_REACHED', contact_us_url: 'https://web.example/contact?x' } }, [['https://web.example/contact?x']]],
    ['at the top level', { data: { error_code: 'STORAGE_LIMIT_REACHED' }, contact_us_url: 'https://web.example/top' }, [['https://web.example/top']]],
    ['absent', { data: { error_code: 'STORAGE_LIMIT_REACHED', contact_us_url: '' } }, [[undefined]]],
    ['of another 402', { data: { error_code: 'PAYMENT_REQUIRED' } }, []],
  ])('a 402 with the contact link %s starts the handler as it says, and still fails', async (_where, body, calls) => {
    answer = () => ({ status: 402, data: body });
    await expect(apiClient.post('/x')).rejects.toMatchObject({ response: { status: 402 } });
    expect(storageFull.mock.calls).toEqual(calls);
    expect(unauthorized).not.toHaveBeenCalled();
  });
});
