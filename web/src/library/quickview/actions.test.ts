// @vitest-environment node
import type { AxiosAdapter, InternalAxiosRequestConfig } from 'axios';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { apiClient } from '../../server/apiClient';
import { useAuthStore } from '../../server/authStore';
import type { RecordingRow } from '../../server/recordingTypes';
import { installShellDouble, type ShellDouble } from '../../shell/double';
import { regenerate, regeneratedFields } from '../common/regenerate';
import { exportTranscript, renameSpeakers } from './actions';

const ROOT = '/home/user/Downloads/VevurIviru';
const PATH = `${ROOT}/7/rec-1/transcript.json`;
const ORIGINAL = '{"segments":[{"start":0,"end":1.5,"speaker":"A","text":"hi"},{"start":2,"end":3,"speaker":"B","text":"yo"}],"summary":"old","action_items":[],"extra":1}';

let double: ShellDouble;
const seen: InternalAxiosRequestConfig[] = [];
let answer: (c: InternalAxiosRequestConfig) => unknown = () => ({ data: {} });

const text = (path: string) => {
  const b = double.system.files.get(path);
  return b ? new TextDecoder().decode(b) : undefined;
};
const put = (path: string, content: string) => {
  for (let d = path.slice(0, path.lastIndexOf('/')); d.length > 1; d = d.slice(0, d.lastIndexOf('/'))) double.system.dirs.add(d);
  double.system.files.set(path, new TextEncoder().encode(content));
};
const local = (extra: Partial<RecordingRow> = {}): RecordingRow => ({ id: 'rec-1', file_location: 'local', transcript_location: PATH, language: 'german', ...extra });
const segments = [
  { start: 0, end: 1.5, speaker: 'A', text: 'hi' },
  { start: 2, end: 3, speaker: 'B', text: 'yo' },
];

beforeEach(() => {
  double = installShellDouble({ config: { apiBaseUrl: 'https://api.example/api' } });
  seen.length = 0;
  const adapter: AxiosAdapter = async (config) => {
    seen.push(config);
    return { status: 200, statusText: '', headers: {}, config, data: answer(config) };
  };
  apiClient.defaults.adapter = adapter;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  useAuthStore.setState({ token: 'tok', user: { id: 7 } });
});
afterEach(() => {
  useAuthStore.setState({ token: null, user: null });
  double.restore();
});

const posted = () => seen.map((c) => [c.method, c.url, c.data ? JSON.parse(c.data as string) : undefined]);

describe('regenerate', () => {
  it('keeps the summary only when not empty and the items whenever given', () => {
    expect(regeneratedFields('summary', { summary: '', action_items: [] })).toEqual({ action_items: [] });
    expect(regeneratedFields('summary', { summary: 'S', action_items: null })).toEqual({ summary: 'S' });
    expect(regeneratedFields('action-items', { summary: 'S', action_items: ['x'] })).toEqual({ action_items: ['x'] });
  });

  it('on this device: only summary and action_items change in the file; the server stores nothing', async () => {
    put(PATH, ORIGINAL);
    answer = () => ({ data: { summary: 'New **sum**', action_items: ['Do it'] } });
    await regenerate('summary', local(), segments, 'german');
    expect(posted()).toEqual([['post', '/agent/generate-summary', { transcript_text: 'A: hi\nB: yo', language: 'german' }]]);
    const after = JSON.parse(text(PATH)!);
    expect(after).toEqual({ ...JSON.parse(ORIGINAL), summary: 'New **sum**', action_items: ['Do it'] });
    expect(text(PATH)!.startsWith(ORIGINAL.slice(0, ORIGINAL.indexOf(',"summary"')))).toBe(true);
  });

  it('a damaged transcript.json is left byte-identical and the regeneration fails', async () => {
    put(PATH, '{"segments":[tru');
    answer = () => ({ data: { summary: 'S', action_items: [] } });
    await expect(regenerate('summary', local(), segments, 'german')).rejects.toThrow(/could not be read/);
    expect(text(PATH)).toBe('{"segments":[tru');
  });

  it('a cloud row goes to the server with its id and transcript location', async () => {
    answer = (c) => (c.url === '/agent/generate-action-items' ? { data: { action_items: ['x'] } } : { data: null });
    await regenerate('action-items', { id: 42, file_location: 'cloud', transcript_location: 's3://t/42' }, segments, undefined);
    expect(posted()[1]).toEqual(['post', '/database/update/transcript-content', { transcript_location: 's3://t/42', recording_id: 42, action_items: ['x'] }]);
  });
});

describe('rename speakers', () => {
  it('on this device: a swap relabels the file and sends nothing', async () => {
    put(PATH, ORIGINAL);
    await renameSpeakers(local(), { A: 'B', B: 'A' });
    expect(seen).toHaveLength(0);
    expect(JSON.parse(text(PATH)!).segments.map((s: { speaker: string }) => s.speaker)).toEqual(['B', 'A']);
  });

  it('on this device: an unreadable file, or one outside the recordings folder, is never written', async () => {
    put(PATH, 'not json');
    await expect(renameSpeakers(local(), { A: 'Z' })).rejects.toThrow(/could not be read/);
    expect(text(PATH)).toBe('not json');
    put('/home/user/Documents/transcript.json', ORIGINAL);
    await expect(renameSpeakers(local({ transcript_location: '/home/user/Documents/transcript.json' }), { A: 'Z' })).rejects.toThrow();
    expect(text('/home/user/Documents/transcript.json')).toBe(ORIGINAL);
    expect(double.calls.filter((c) => c.cmd.startsWith('plugin:fs|read')).length).toBe(1);
  });

  it('a cloud row posts the mapping', async () => {
    await renameSpeakers({ id: 'c/1', file_location: 'cloud', transcript_location: 't' }, { A: 'Ann' });
    expect(posted()).toEqual([['post', '/database/update/transcript-speaker', { transcript_location: 't', speaker_mappings: { A: 'Ann' }, recording_id: 'c/1' }]]);
  });
});

describe('export', () => {
  it('writes the text where the user chose; a cancel writes nothing', async () => {
    double.system.dirs.add('/home/user/Desktop');
    double.system.dialogAnswers.push('/home/user/Desktop/t.txt', null);
    const row = { file_name: 'Team sync: Q3/Q4' };
    expect(await exportTranscript(row, [{ speaker: 'Host', start: 65, text: 'Hello' }])).toBe(true);
    expect(text('/home/user/Desktop/t.txt')).toBe('Recording: Team sync: Q3/Q4\nDate: \n\nHost [1:05]: Hello\n');
    expect(double.system.dialogRequests[0]).toEqual({ kind: 'save', options: { defaultPath: 'Transcript_Team_sync__Q3_Q4.txt', filters: [{ name: 'Text', extensions: ['txt'] }] } });
    expect(await exportTranscript(row, [])).toBe(false);
  });
});
