// @vitest-environment node
// Every action on a recording kept on this device reaches its files through the paths its server
// row names. Those must lie in the signed-in user's own folder: a row naming another local
// account's folder (a server record can say anything) is never read, written or removed, by any
// action. The same action on the user's own row does reach its files, so the table tells.
import type { AxiosAdapter } from 'axios';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { apiClient } from '../server/apiClient';
import { useAuthStore } from '../server/authStore';
import { getRecordingContent } from '../server/recordingContent';
import type { RecordingRow } from '../server/recordingTypes';
import { installShellDouble, type ShellDouble } from '../shell/double';
import { regenerate } from './common/regenerate';
import { removeLocalAudioCopy } from './detail/deleteActions';
import { uploadAudioForRefine } from './detail/jobsApi';
import { moveRecordingToCloud } from './detail/moveToCloud';
import { persist as storeTranslation } from './detail/useTranslation';
import { renameSpeakers } from './quickview/actions';
import { fetchShareAudio, makeShareLink } from './share/shareActions';
import { localFileExists } from '../server/localRecordingStorage';

const ROOT = '/home/user/Downloads/VevurIviru';
const TRANSCRIPT = '{"segments":[{"start":0,"end":1,"speaker":"A","text":"hi"}],"summary":"S","action_items":[]}';

let double: ShellDouble;
beforeEach(() => {
  double = installShellDouble({ config: { apiBaseUrl: 'https://api.example/api' } });
  useAuthStore.setState({ token: 'tok', user: { id: 7 } });
  const adapter: AxiosAdapter = async (config) => ({
    status: 200,
    statusText: '',
    headers: {},
    config,
    data: { data: { summary: 'New', action_items: ['x'] } },
  });
  apiClient.defaults.adapter = adapter;
  double.system.http = (req) =>
    req.url.endsWith('/file/process')
      ? { status: 200, headers: { 'x-filename': 'u.wav' }, body: {} }
      : { status: 201, body: { data: { id: 'cloud-1', share_url: 'https://share.example/x', transcript_location: '' } } };
  for (const user of ['7', '8']) {
    const folder = `${ROOT}/${user}/r`;
    double.system.dirs.add(ROOT).add(`${ROOT}/${user}`).add(folder);
    double.system.files.set(`${folder}/recording.wav`, new Uint8Array([82, 73, 70, 70]));
    double.system.files.set(`${folder}/transcript.json`, new TextEncoder().encode(TRANSCRIPT));
  }
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  useAuthStore.setState({ token: null, user: null });
  double.restore();
  vi.restoreAllMocks();
});

const rowIn = (user: string): RecordingRow => ({
  id: 'r',
  file_name: 'Weekly',
  file_location: 'local',
  file_url: `${ROOT}/${user}/r/recording.wav`,
  transcript_location: `${ROOT}/${user}/r/transcript.json`,
  duration: 1,
  language: 'english',
});
const segments = [{ start: 0, end: 1, speaker: 'A', text: 'hi' }];
const ignore = (p: Promise<unknown>) => p.then(() => {}, () => {});

/** The paths of the file calls made so far (arguments or write headers). */
const touched = () =>
  double.calls
    .filter((c) => c.cmd.startsWith('plugin:fs|'))
    .map((c) => (c.args as { path?: string })?.path ?? decodeURIComponent(c.options?.headers?.['x-fs-path'] ?? ''));
const uploads = () => double.callsTo('plugin:http|fetch').length;
const snapshot = (user: string) =>
  [...double.system.files].filter(([p]) => p.startsWith(`${ROOT}/${user}/`)).map(([p, b]) => `${p}=${[...b].join(',')}`);

describe("a server row's paths are acted on only in the signed-in user's own folder", () => {
  it.each<[string, (row: RecordingRow) => Promise<unknown>]>([
    ['move to cloud', (row) => ignore(moveRecordingToCloud(row, 'google'))],
    ['delete audio', (row) => removeLocalAudioCopy(row)],
    ['rename speakers', (row) => ignore(renameSpeakers(row, { A: 'Z' }))],
    ['share: the link', (row) => ignore(makeShareLink(row, false, [], false))],
    ['share: the audio download', (row) => ignore(fetchShareAudio(row))],
    ['refine', (row) => ignore(uploadAudioForRefine('blob:app://localhost/x', 'Weekly', row.file_url))],
    ['translate', (row) => ignore(storeTranslation('r', row, { summary_en: 'E', action_items_en: [], original_language: 'german' }))],
    ['regenerate', (row) => ignore(regenerate('summary', row, segments, 'english'))],
    ['open (the content and whether it is here)', async (row) => [await getRecordingContent(row), await localFileExists(row.transcript_location)]],
  ])('%s', async (_action, act) => {
    const others = snapshot('8');
    await act(rowIn('8'));
    expect(touched().filter((p) => p.includes('/VevurIviru/'))).toEqual([]);
    expect(uploads()).toBe(0);
    expect(snapshot('8')).toEqual(others);

    // The user's own row: the same action reaches its files.
    await act(rowIn('7'));
    expect(touched().some((p) => p.startsWith(`${ROOT}/7/r/`))).toBe(true);
  });
});
