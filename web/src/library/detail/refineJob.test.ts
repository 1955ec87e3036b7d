import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeApi, type FakeApi } from '../../testing/fakeApi';
import { RefineStopped, runRefine } from './refineJob';
import { refineStageLabel } from './refineRules';

vi.mock('./jobsApi', async (original) => ({
  ...(await original<typeof import('./jobsApi')>()),
  // The audio upload goes through the native HTTP plugin; the rest of the flow speaks JSON.
  uploadAudioForRefine: vi.fn(async () => 'unique.wav'),
}));

const CLOUD_ROW = { id: 'r1', file_name: 'Talk', file_location: 's3', transcript_location: 'users/7/r1.json' };
const SEGMENTS = [[0, 1, 'Speaker 1', 'hi']];

describe('runRefine', () => {
  let api: FakeApi;
  let statuses: Array<Record<string, unknown>>;
  let stages: string[];

  beforeEach(() => {
    vi.useFakeTimers();
    api = installFakeApi();
    stages = [];
    api.on('POST /diarize/jobs', { status: 201, data: { data: { job_id: 'j1' } } });
    api.on('GET /diarize/jobs/j1', () => ({ status: 200, data: { data: statuses.shift() } }));
    api.on('POST /diarize/jobs/j1/ack', { status: 200, data: { data: {} } });
    api.on('POST /database/update/transcript-content', { status: 200, data: { data: {} } });
  });
  afterEach(() => vi.useRealTimers());

  const run = (stillCurrent = () => true) =>
    runRefine({
      row: CLOUD_ROW,
      recordingId: 'r1',
      audioUrl: 'https://api.example/audio/1',
      contentLanguage: 'spanish',
      stillCurrent,
      pollMs: 3000,
      onStage: (s, p) => stages.push(`${refineStageLabel(s)} ${p}`),
    });
  const sent = () => api.sent.map((s) => `${s.method} ${s.url}`);

  it('a job left queued waits at 45 until the first wait ends, then 50; polls are 3,000 ms apart', async () => {
    statuses = [{ status: 'queued' }, { status: 'queued' }, { status: 'complete', segments: SEGMENTS }];
    const done = run();
    await vi.advanceTimersByTimeAsync(0);
    expect(stages).toEqual(['Uploading audio file... 20', 'Waiting for the server... 45']);
    expect(api.calls('GET /diarize/jobs/j1')).toBe(1);
    await vi.advanceTimersByTimeAsync(2999);
    expect(api.calls('GET /diarize/jobs/j1')).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(stages.at(-1)).toBe('Waiting for the server... 50');
    await vi.advanceTimersByTimeAsync(3000);
    await expect(done).resolves.toEqual({ summaryRegenerated: false });
    expect(stages.slice(-2)).toEqual(['Saving refined transcript... 95', 'Done! 100']);
    expect(api.calls('POST /diarize/jobs/j1/ack')).toBe(1);
  });

  it('a cloud job that regenerated the summary stores everything in one update, then acks', async () => {
    statuses = [
      {
        status: 'complete',
        segments: SEGMENTS,
        summary_regenerated: true,
        summary: 'S',
        action_items: ['A'],
        summary_en: 'SE',
        action_items_en: ['AE'],
        original_language: 'spanish',
      },
    ];
    await expect(run()).resolves.toEqual({ summaryRegenerated: true });
    const update = api.sent.find((s) => s.url === '/database/update/transcript-content');
    expect(JSON.parse(update?.raw ?? '{}')).toEqual({
      transcript_location: 'users/7/r1.json',
      recording_id: 'r1',
      summary: 'S',
      action_items: ['A'],
      new_segments: SEGMENTS,
      is_refined: true,
      summary_en: 'SE',
      action_items_en: ['AE'],
      original_language: 'spanish',
    });
    expect(sent().slice(-2)).toEqual(['POST /database/update/transcript-content', 'POST /diarize/jobs/j1/ack']);
    const start = JSON.parse(api.sent.find((s) => s.url === '/diarize/jobs')?.raw ?? '{}');
    expect(Object.keys(start)).toEqual(['unique_filename', 'recording_id', 'write_summary', 'file_name', 'content_language', 'idempotency_key']);
    expect(start.idempotency_key).toMatch(/^refine-r1-\d+$/);
  });

  it.each([
    [{ status: 'failed', error_detail: '' }, 'Refinement failed. Please try again.'],
    [{ status: 'failed', error_detail: 'Audio too short' }, 'Audio too short'],
    [{ status: 'complete', segments: [] }, 'The refined transcript came back empty.'],
  ])('%j fails with %j, nothing stored or acknowledged', async (answer, text) => {
    statuses = [answer];
    await expect(run()).rejects.toThrow(text);
    expect(api.calls('POST /database/update/transcript-content')).toBe(0);
    expect(api.calls('POST /diarize/jobs/j1/ack')).toBe(0);
  });

  it('a session that ends during the wait stops the poll: no request, no store, no ack', async () => {
    statuses = [{ status: 'diarizing' }, { status: 'complete', segments: SEGMENTS }];
    let signedIn = true;
    const done = run(() => signedIn);
    const outcome = expect(done).rejects.toBeInstanceOf(RefineStopped);
    await vi.advanceTimersByTimeAsync(1000);
    signedIn = false;
    await vi.advanceTimersByTimeAsync(10_000);
    await outcome;
    expect(api.calls('GET /diarize/jobs/j1')).toBe(1);
    expect(api.calls('POST /database/update/transcript-content')).toBe(0);
    expect(api.calls('POST /diarize/jobs/j1/ack')).toBe(0);
  });
});
