// @vitest-environment node
// (multipart bodies are made and parsed with the platform's FormData, Blob and Response)
import type { AxiosAdapter, InternalAxiosRequestConfig } from 'axios';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { installShellDouble, type DoubleHttpAnswer, type DoubleHttpRequest, type ShellDouble } from '../shell/double';
import { apiClient, registerStorageFullHandler } from './apiClient';
import { getRecordingContent, autoSummarize } from './recordingContent';
import {
  cloudLocationLabel,
  isOnGoogleDrive,
  isOnOneDrive,
  isOnPlatformStorage,
  localOtherDeviceLabel,
  recordedOnLabel,
  recordingDeviceLabel,
} from './recordingLabels';
import { registerLocalRecording, updateTranscriptContent } from './recordingsApi';
import { downloadAudioUrl, isApiOrigin, uploadAttachment, uploadRecordingToCloud } from './recordingUploads';
import type { RecordingRow } from './recordingTypes';
import { useAuthStore } from './authStore';
import { PreRecordedHttpError } from './uploadErrors';

const API = 'https://api.example/api';
let double: ShellDouble;
const seen: InternalAxiosRequestConfig[] = [];
let jsonAnswer: (config: InternalAxiosRequestConfig) => unknown = () => ({});
let httpAnswer: (req: DoubleHttpRequest) => DoubleHttpAnswer = () => ({ body: { data: {} } });

// The platform is worked out once, at the first upload.
beforeAll(() => vi.stubGlobal('navigator', { platform: 'Linux x86_64', userAgent: 'x' }));
beforeEach(() => {
  double = installShellDouble({ config: { apiBaseUrl: API } });
  seen.length = 0;
  const adapter: AxiosAdapter = async (config) => {
    seen.push(config);
    return { status: 200, statusText: '', headers: {}, config, data: jsonAnswer(config) };
  };
  apiClient.defaults.adapter = adapter;
  double.system.http = async (req) => httpAnswer(req);
  useAuthStore.setState({ token: 'tok', user: { id: 7 } });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  useAuthStore.setState({ token: null, user: null });
  registerStorageFullHandler(() => {});
  double.restore();
});

const jsonBody = (i = 0) => JSON.parse(seen[i].data as string);

async function parts(req: DoubleHttpRequest): Promise<Array<[string, string]>> {
  const form = await new Response(req.body.slice().buffer as ArrayBuffer, { headers: { 'content-type': req.headers.get('content-type')! } }).formData();
  const out: Array<[string, string]> = [];
  for (const [name, value] of form.entries()) {
    out.push([name, typeof value === 'string' ? value : `file:${(value as File).name}:${(value as File).size}:${(value as File).type}`]);
  }
  return out;
}

const upload = {
  recordingId: 'rec-1',
  bytes: new Uint8Array([1, 2, 3]),
  fileName: 'recording.wav',
  title: 'Weekly sync',
  tags: ['a', 'b'],
  durationSeconds: 12.6,
  segments: [{ text: 'hello' }, { start: 1, end: 2.5, speaker: 'S1', text: 'there' }],
  recordingType: 'live',
};

describe('wire forms', () => {
  it('registering a local recording: keys in order, duration rounded, the answered id wins', async () => {
    jsonAnswer = () => ({ data: { id: 991 } });
    const out = await registerLocalRecording({
      id: 'rec-1',
      fileName: 'Weekly sync',
      fileTags: ['a', 'b'],
      audioPath: '/a.wav',
      transcriptPath: '/t.json',
      durationSeconds: 12.6,
      language: 'english',
      recordingType: 'live',
      preRecordedJobId: 'job-3',
    });
    expect(out).toEqual({ id: '991' });
    expect(Object.entries(jsonBody())).toEqual([
      ['id', 'rec-1'],
      ['file_name', 'Weekly sync'],
      ['file_tags', 'a;b'],
      ['file_url', '/a.wav'],
      ['duration', 13],
      ['language', 'english'],
      ['transcript_location', '/t.json'],
      ['recording_type', 'live'],
      ['source', 'desktop'],
      ['source_platform', 'linux'],
      ['pre_recorded_job_id', 'job-3'],
    ]);
    jsonAnswer = () => ({ data: {} });
    expect(await registerLocalRecording({ id: 'own', fileTags: [], durationSeconds: 1 } as never)).toEqual({ id: 'own' });
  });

  it('the cloud upload: parts in order, tuples, duration unrounded, the given key, bearer to the API only', async () => {
    let req!: DoubleHttpRequest;
    httpAnswer = (r) => ((req = r), { body: { data: { id: 'srv-9', status: 'stored' } } });
    const out = await uploadRecordingToCloud({ ...upload, idempotencyKey: 'key-1', summary: 'S' });
    expect(out).toEqual({ id: 'srv-9', status: 'stored' });
    expect(req.url).toBe(`${API}/database/cloud/upload`);
    expect(req.headers.get('authorization')).toBe('Bearer tok');
    expect(await parts(req)).toEqual([
      ['audio_file', 'file:recording.wav:3:application/octet-stream'],
      ['file_name', 'Weekly sync'],
      ['file_tags', 'a;b'],
      ['cloud_provider', 's3'],
      ['transcript_data', '{"segments":[[0,0,"","hello"],[1,2.5,"S1","there"]],"summary":"S","action_items":null}'],
      ['duration', '12.6'],
      ['language', 'english'],
      ['idempotency_key', 'key-1'],
      ['existing_recording_id', 'rec-1'],
      ['recording_type', 'live'],
      ['source', 'desktop'],
      ['source_platform', 'linux'],
    ]);
    httpAnswer = (r) => ((req = r), { body: { data: {} } });
    expect((await uploadRecordingToCloud(upload)).id).toBe('rec-1');
    const key = (await parts(req)).find(([n]) => n === 'idempotency_key')![1];
    expect(key).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('transcript updates send only the fields given, in order', async () => {
    await updateTranscriptContent({ recordingId: 'r', transcriptLocation: 'loc', summaryEn: 'E', isRefined: true, summary: null });
    expect(Object.keys(jsonBody())).toEqual(['transcript_location', 'recording_id', 'summary', 'is_refined', 'summary_en']);
  });
});

describe('multipart failures', () => {
  it.each<[string, DoubleHttpAnswer, Partial<PreRecordedHttpError>]>([
    [
      'details in the body',
      { status: 400, body: { details: 'Bad file', message: 'm', data: { error_code: 'BAD', details: 'inner' } } },
      { status: 400, message: 'Bad file', errorCode: 'BAD', details: 'inner' },
    ],
    ['then the message', { status: 409, body: { message: 'Duplicate' } }, { status: 409, message: 'Duplicate', data: null, errorCode: null }],
    ['neither', { status: 503, body: { data: 'busy' } }, { status: 503, message: 'Request failed (HTTP 503)', data: null }],
  ])('%s', async (_n, answer, expected) => {
    httpAnswer = () => answer;
    const err = await uploadRecordingToCloud(upload).catch((e) => e);
    expect(err).toBeInstanceOf(PreRecordedHttpError);
    expect(err.name).toBe('PreRecordedHttpError');
    expect(err).toMatchObject(expected);
  });

  it('an answer that is not JSON is a plain error whatever its status; a transport failure too', async () => {
    for (const status of [200, 502]) {
      httpAnswer = () => ({ status, headers: { 'content-type': 'text/html' }, body: '<h1>Bad Gateway</h1>' });
      const err = await uploadRecordingToCloud(upload).catch((e) => e);
      expect(err).toBeInstanceOf(SyntaxError);
    }
    double.system.http = null;
    const err = await uploadRecordingToCloud(upload).catch((e) => e);
    expect(err).not.toBeInstanceOf(PreRecordedHttpError);
  });

  it('a storage-full answer raises the alert unless the caller suppresses it; attachments always', async () => {
    const alerts: unknown[] = [];
    registerStorageFullHandler((link) => alerts.push(link));
    httpAnswer = () => ({ status: 402, body: { data: { error_code: 'STORAGE_LIMIT_REACHED', contact_us_url: 'https://x.example/c' } } });
    await expect(uploadRecordingToCloud({ ...upload, suppressStorageFullAlert: true })).rejects.toMatchObject({ errorCode: 'STORAGE_LIMIT_REACHED' });
    expect(alerts).toEqual([]);
    await expect(uploadRecordingToCloud(upload)).rejects.toBeInstanceOf(PreRecordedHttpError);
    await expect(uploadAttachment({ recordingId: 'r/1', bytes: new Uint8Array(1), fileName: 'p.jpg' })).rejects.toBeInstanceOf(PreRecordedHttpError);
    expect(alerts).toEqual(['https://x.example/c', 'https://x.example/c']);
    expect(double.system.httpRequests.at(-1)!.url).toBe(`${API}/database/recording/r%2F1/attachments`);
  });
});

describe('audio downloads', () => {
  it.each<[string, DoubleHttpAnswer, string]>([
    ['404 with details', { status: 404, body: { details: 'gone' } }, 'gone'],
    ['200 with a JSON body', { status: 200, body: { details: 'gone' } }, 'gone'],
    ['an error object first', { status: 403, body: { error: { message: 'expired link' }, details: 'd' } }, 'expired link'],
    ['no JSON at all', { status: 500, headers: { 'content-type': 'text/html' }, body: '<h1>x</h1>' }, 'Audio download failed (500).'],
  ])('%s', async (_n, answer, message) => {
    httpAnswer = () => answer;
    await expect(downloadAudioUrl('https://bucket.storage.example/a.wav?sig=1', 'a.wav')).rejects.toThrow(message);
  });

  it('sends no header at all, types the bytes, and refuses a link that is not https', async () => {
    const urls: string[] = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => (urls.push((b as Blob).type), 'blob:x'));
    httpAnswer = () => ({ headers: { 'content-type': 'application/octet-stream' }, body: new Uint8Array([1]) });
    expect(await downloadAudioUrl(`${API}/audio/1`, 'talk.m4a')).toBe('blob:x');
    expect([...double.system.httpRequests[0].headers.keys()]).toEqual([]);
    expect(urls).toEqual(['audio/mp4']);
    await expect(downloadAudioUrl('http://files.example.org/a.wav', 'a.wav')).rejects.toThrow(/not a secure/);
    expect(double.system.httpRequests).toHaveLength(1);
    expect(isApiOrigin('https://api.example/other')).toBe(true);
    expect(isApiOrigin('https://api.example.evil/api')).toBe(false);
    expect(isApiOrigin('not a url')).toBe(false);
  });
});

describe('placement and labels', () => {
  it.each<[string, RecordingRow, string, boolean, boolean, boolean]>([
    ['Drive id beats an S3 location', { google_drive_file_id: 'g', upload_locations: [{ storage_type: 'S3', file_type: 'AUDIO', file_id: 's' }] }, 'Google Drive', true, false, true],
    ['OneDrive location in lower case', { upload_locations: [{ storage_type: 'onedrive', file_type: 'audio', file_id: 'o' }] }, 'OneDrive', false, true, false],
    ['OneDrive location without a file id', { upload_locations: [{ storage_type: 'onedrive', file_type: 'audio', file_id: '' }] }, 'Cloud', false, false, false],
    ['target provider s3', { target_cloud_provider: 's3' }, 'ZudavUruza', false, false, true],
    ['upload_locations not a list', { upload_locations: 'S3' }, 'Cloud', false, false, false],
  ])('%s', (_n, row, label, drive, oneDrive, platform) => {
    expect([cloudLocationLabel(row), isOnGoogleDrive(row), isOnOneDrive(row), isOnPlatformStorage(row)]).toEqual([label, drive, oneDrive, platform]);
  });

  it('platform storage is the organisation\'s for a member, compact or not', () => {
    useAuthStore.setState({ user: { id: 7, organization_id: 3 } });
    expect(cloudLocationLabel({ target_cloud_provider: 's3' })).toBe('Organization Storage');
    expect(cloudLocationLabel({ target_cloud_provider: 's3' }, { compact: true })).toBe('Org Storage');
  });

  it.each<[unknown, unknown, string]>([
    ['kiosk', undefined, 'Desktop'],
    ['desktop', 'WINDOWS', 'Windows'],
    ['mobile', 'symbian', 'Mobile'],
    ['telephony', null, 'Phone call'],
    ['toString', 'constructor', 'Desktop'],
  ])('source %j on %j is "%s"', (source, platform, label) => {
    expect(recordingDeviceLabel(source, platform)).toBe(label);
  });

  it('composed labels', () => {
    expect(recordedOnLabel('browser', 'firefox')).toBe('Recorded on Firefox');
    expect(localOtherDeviceLabel({ source: 'desktop', source_platform: 'macos' })).toBe('Local · macOS');
  });
});

describe('content and summary', () => {
  // The content of a recording kept here is cached and read by the quick view as well as by its
  // page: it names the audio file and never holds an object URL, which would outlive its player.
  it.each([
    ['whose files are gone gives no audio and empty texts', false, null],
    ['whose audio is here names its file', true, '/home/user/Downloads/VevurIviru/7/r/a.wav'],
  ])('a local row %s, and reads no audio', async (_name, audioHere, audioFile) => {
    useAuthStore.setState({ token: 'tok', user: { id: 7 } });
    const audio = '/home/user/Downloads/VevurIviru/7/r/a.wav';
    if (audioHere) {
      for (const d of ['/home/user/Downloads/VevurIviru', '/home/user/Downloads/VevurIviru/7', '/home/user/Downloads/VevurIviru/7/r']) double.system.dirs.add(d);
      double.system.files.set(audio, new Uint8Array([82, 73, 70, 70]));
    }
    const made = vi.spyOn(URL, 'createObjectURL');
    const content = await getRecordingContent({ file_location: 'local', file_url: audio, transcript_location: '/home/user/Downloads/VevurIviru/7/r/transcript.json' });
    expect(content).toEqual({
      audio_url: null,
      audio_file: audioFile,
      transcript_data: { segments: [], summary: null, action_items: null, summary_en: null, action_items_en: null, original_language: null, isRefined: false },
    });
    expect(made).not.toHaveBeenCalled();
    expect(double.calls.filter((c) => c.cmd === 'plugin:fs|read_file')).toEqual([]);
    useAuthStore.setState({ token: null, user: null });
  });

  it('a cloud row keeps only a secure audio link', async () => {
    jsonAnswer = (c) => ({ data: { audio_url: c.url!.includes('onedrive') ? 'http://cdn.example/a.wav' : 'https://cdn.example/a.wav', transcript_data: { segments: [] }, extra: 1 } });
    expect((await getRecordingContent({ id: 5, google_drive_file_id: 'g' })).audio_url).toBe('https://cdn.example/a.wav');
    expect(seen[0].url).toBe('/cloud/google/file/5');
    expect(await getRecordingContent({ id: 5, onedrive_file_id: 'o' })).toEqual({ audio_url: null, transcript_data: { segments: [] } });
  });

  it('autoSummarize sends nothing for blank text and never fails', async () => {
    await autoSummarize({ recordingId: 'r', segments: [{ text: '  ' }, { text: '\n' }], language: 'english' });
    expect(seen).toHaveLength(0);
    jsonAnswer = (c) => (c.url === '/agent/generate-summary' ? { data: { summary: 'S', action_items: [] } } : {});
    await autoSummarize({ recordingId: 'r', segments: [{ text: 'hello' }], language: '' });
    expect(jsonBody(0)).toEqual({ transcript_text: 'hello', language: 'english' });
    expect(jsonBody(1)).toEqual({ transcript_location: '', recording_id: 'r', summary: 'S', action_items: [] });
    apiClient.defaults.adapter = async () => {
      throw new Error('offline');
    };
    await expect(autoSummarize({ recordingId: 'r', segments: [{ text: 'x' }], language: 'english' })).resolves.toBeUndefined();
  });
});
