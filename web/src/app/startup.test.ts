import type { AxiosAdapter, InternalAxiosRequestConfig } from 'axios';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { getRecordingStatus } from '../lib/recordingStatus';
import { recordingController, useRecordingStore } from '../recording';
import { apiClient } from '../server/apiClient';
import { useAuthStore } from '../server/authStore';
import { useUploadStore } from '../server/uploadStore';
import { installShellDouble, type ShellDouble } from '../shell/double';
import { memoryVault } from '../testing/memoryVault';
import { memorySettingsFile } from '../testing/serverFakes';
import { useAlertQueueStore } from '../ui/alerts';
import { connectLayers } from './startup';

// The frame's wiring of the layers below the features, seen through the API client and the stores.
type Answer = { status: number; data: unknown };
let answer: (config: InternalAxiosRequestConfig) => Answer;

const adapter: AxiosAdapter = async (config) => {
  const a = answer(config);
  const response = { ...a, statusText: '', headers: {}, config, request: {} };
  if (a.status < 400) return response;
  const { AxiosError } = await import('axios');
  throw new AxiosError(`Request failed with status code ${a.status}`, 'ERR_BAD_RESPONSE', config, {}, response);
};

let double: ShellDouble;
beforeAll(() => connectLayers('main'));
beforeEach(() => {
  double = installShellDouble({ config: { apiBaseUrl: 'https://api.example/api' } });
  double.handle('plugin:opener|open_url', () => null);
  apiClient.defaults.adapter = adapter;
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

describe('the session', () => {
  it('is what the client sends; a 401 signs out, which also clears the recording shown', async () => {
    let sent: unknown;
    answer = (c) => {
      sent = c.headers.get('Authorization');
      return { status: 401, data: { message: 'expired' } };
    };
    useRecordingStore.setState({ error: 'left from the last session' });
    const logout = vi.spyOn(useAuthStore.getState(), 'logout');
    await expect(apiClient.get('/recordings')).rejects.toMatchObject({ response: { status: 401 } });
    expect(sent).toBe('Bearer secret-token');
    expect(logout).toHaveBeenCalledOnce();
    await vi.waitFor(() => expect(useAuthStore.getState().token).toBeNull());
    await vi.waitFor(() => expect(useRecordingStore.getState().error).toBeNull());
  });

  it('sign-out resets the import before the recorder ends its session', async () => {
    useUploadStore.setState({ phase: 'ready', jobId: 'job-1', fileName: 'a.wav' });
    let phaseWhenRecorderEnds: string | null = null;
    const end = vi.spyOn(recordingController, 'endForSignOut').mockImplementation(async () => {
      phaseWhenRecorderEnds = useUploadStore.getState().phase;
    });
    await useAuthStore.getState().logout();
    await vi.waitFor(() => expect(end).toHaveBeenCalled());
    end.mockRestore();
    expect(phaseWhenRecorderEnds).toBe('idle');
    expect(useUploadStore.getState()).toMatchObject({ phase: 'idle', jobId: null, fileName: null });
  });

  it("the frame's recording status is the recorder's", () => {
    useRecordingStore.setState({ status: 'paused' });
    expect(getRecordingStatus()).toBe('paused');
    useRecordingStore.setState({ status: 'idle' });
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
