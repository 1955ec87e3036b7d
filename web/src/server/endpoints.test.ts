import type { AxiosAdapter, InternalAxiosRequestConfig } from 'axios';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installShellDouble, type ShellDouble } from '../shell/double';
import { countActionItems, listActionItems } from './actionItems';
import { apiClient } from './apiClient';
import { askChat, createVectorDb } from './assistant';
import { registerStreamingSession, reportDiscardedRecordingTime } from './streaming';
import { normalizeSegments, segmentsToText } from './transcript';

describe('transcript segments', () => {
  it('normalise tuples, objects and anything else', () => {
    const obj = { text: 'kept', start: 1 };
    const out = normalizeSegments([[0, 1.5, 'A', 'hello'], [2, 3, null, 7], 'bare', obj, null]);
    expect(out).toEqual([
      { start: 0, end: 1.5, speaker: 'A', text: 'hello' },
      { start: 2, end: 3, speaker: null, text: '' },
      { text: '' },
      obj,
      { text: '' },
    ]);
    expect(out[3]).toBe(obj);
    expect(normalizeSegments({ not: 'a list' })).toEqual([]);
  });

  it('join as lines with the speaker where one is set', () => {
    expect(segmentsToText([{ speaker: '', text: 'a' }, { speaker: 0, text: 'b' }, { text: 'c' }, { speaker: null, text: 'd' }])).toBe(
      ': a\n0: b\nc\nd',
    );
  });
});

describe('request bodies', () => {
  let double: ShellDouble;
  const seen: InternalAxiosRequestConfig[] = [];
  let data: unknown = {};
  beforeEach(() => {
    double = installShellDouble({ config: { apiBaseUrl: 'https://api.example/api' } });
    seen.length = 0;
    data = {};
    const adapter: AxiosAdapter = async (config) => {
      seen.push(config);
      return { status: 200, statusText: '', headers: {}, config, data };
    };
    apiClient.defaults.adapter = adapter;
  });
  afterEach(() => double.restore());
  const body = (i = 0) => JSON.parse(seen[i].data as string);

  it('askChat without a collection: no collection_name, use_rag false, empty history', async () => {
    await askChat({ query: 'q' });
    expect(body()).toEqual({ query: 'q', conversation_history: [], use_rag: false });
    await askChat({ query: 'q', collectionName: 'c1', history: [{ role: 'user', content: 'hi' }] });
    expect(body(1)).toEqual({ query: 'q', collection_name: 'c1', conversation_history: [{ role: 'user', content: 'hi' }], use_rag: true });
  });

  it('createVectorDb sends missing values as null', async () => {
    await createVectorDb('Weekly', [{ text: 'x', start: 0 }]);
    expect(body()).toEqual({ file_name: 'Weekly', transcript_data: [{ text: 'x', start_time: 0, end_time: null, speaker: null }] });
  });

  it('listActionItems: parameters in order, defaults, no empty user list; answers filled in', async () => {
    data = { data: {} };
    const page = await listActionItems({ bucket: 'overdue', userIds: [] });
    expect(seen[0].url).toBe('/action-items?bucket=overdue&page=1&limit=50');
    expect(page).toEqual({ items: [], pagination: { current_page: 1, total_pages: 0, total_items: 0, items_per_page: 50, has_next: false } });
    await listActionItems({ bucket: 'pending', page: 2, limit: 10, recordingId: 'r 1', fromDate: '2030-01-01', toDate: '2030-01-31', userIds: [3, 'u4'] });
    expect(seen[1].url).toBe('/action-items?bucket=pending&page=2&limit=10&recording_id=r+1&from_date=2030-01-01&to_date=2030-01-31&user_ids=3%2Cu4');
    expect(await countActionItems('completed')).toBe(0);
  });

  it('the recorder reports never fail their caller', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    apiClient.defaults.adapter = async () => {
      throw new Error('offline');
    };
    await expect(registerStreamingSession('m1')).resolves.toBeUndefined();
    await expect(reportDiscardedRecordingTime(2)).resolves.toBeUndefined();
  });
});

describe('native fetch helpers', () => {
  it('the bearer header goes only to the API origin', async () => {
    const { apiUrl, authHeadersFor } = await import('./http');
    const { useAuthStore } = await import('./authStore');
    const double = installShellDouble({ config: { apiBaseUrl: 'https://api.example/api/' } });
    useAuthStore.setState({ token: 'tok', user: null });
    expect(apiUrl('/recordings/upload')).toBe('https://api.example/api/recordings/upload');
    expect(authHeadersFor(apiUrl('/x'))).toEqual({ Authorization: 'Bearer tok' });
    expect(authHeadersFor('https://bucket.storage.example/a.wav?sig=1')).toEqual({});
    expect(authHeadersFor('https://api.example.evil.test/api/x')).toEqual({});
    useAuthStore.setState({ token: null });
    expect(authHeadersFor(apiUrl('/x'))).toEqual({});
    double.restore();
  });
});
