// The per-recording limit: its rules, its texts, and the controller's warning and automatic stop
// on a fake clock.
import { describe, expect, it, vi } from 'vitest';

import { ctrl, engine, f, installControllerHarness, setup, startLive, store } from '../../testing/controllerHarness';
import type { SaveJob } from '../saving/saveJob';
import { formatLimitDuration, limitWarningText, recordingLimitSeconds, recordingWarningSeconds } from './recordingLimit';

describe('limit rules', () => {
  it.each([
    [null, 10_800],
    [undefined, 3_600],
    [0, 3_600],
    [-1, 3_600],
    ['abc', 3_600],
    ['', 3_600],
    [Number.NaN, 3_600],
    ['4', 240],
    [1.5, 90],
    [4, 240],
  ])('max_recording_minutes %j -> %i s', (field, limit) => {
    expect(recordingLimitSeconds(field)).toBe(limit);
  });

  it.each([
    [3_600, undefined, 300],
    [3_600, null, 300],
    [3_600, 0, 300],
    [3_600, -2, 300],
    [3_600, 'abc', 300],
    [3_600, 10, 600],
    [3_600, '2', 120],
    [240, undefined, 120],
    [240, 0, 120],
    [61, 5, 30],
  ])('limit %i s, recording_warning_minutes %j -> lead %i s', (limit, field, lead) => {
    expect(recordingWarningSeconds(limit, field)).toBe(lead);
  });

  it.each([
    [3_600, '1 hour'],
    [10_800, '3 hours'],
    [5_400, '90 minutes'],
    [300, '5 minutes'],
    [60, '1 minute'],
    [30, '1 minute'],
    [89, '1 minute'],
    [90, '2 minutes'],
  ])('formatLimitDuration(%i) = %s', (seconds, text) => {
    expect(formatLimitDuration(seconds)).toBe(text);
  });

  it('the warning text names the lead and the limit', () => {
    expect(limitWarningText(240, 120)).toBe('Stopping in 2 minutes — 4 minutes per recording.');
  });
});

describe('the controller at the limit (fake clock)', () => {
  installControllerHarness();

  /** A user with a 1-minute limit (lead 30 s), the save pipeline recording its jobs. */
  function withLimit(user: Record<string, unknown> = { id: 'u1', max_recording_minutes: 1 }) {
    const jobs: SaveJob[] = [];
    setup({
      session: () => ({ user, token: 't' }),
      runSaveJob: async (job) => {
        jobs.push(job);
        return 'saved';
      },
    });
    return jobs;
  }

  /** One frame per 100 ms of clock, as a running engine delivers them. */
  async function record(seconds: number) {
    for (let i = 0; i < seconds * 10; i++) {
      engine.frames(1);
      await vi.advanceTimersByTimeAsync(100);
    }
  }

  /** Lets the end of capture finish (the live socket's close wait). */
  const settle = () => vi.advanceTimersByTimeAsync(5_000);
  const titles = () => f.log.alerts.map((a) => a.title);

  it('latches the limit at start, clamped to 36 h', async () => {
    withLimit({ id: 'u1', max_recording_minutes: 100_000, recording_warning_minutes: 10 });
    await startLive();
    expect([ctrl.limit.maxSeconds, ctrl.limit.warningSeconds]).toEqual([129_600, 600]);
    await ctrl.discard();
    withLimit({ id: 'u1', max_recording_minutes: null });
    await startLive();
    expect([ctrl.limit.maxSeconds, ctrl.limit.warningSeconds]).toEqual([10_800, 300]);
  });

  it('warns once at the window, then stops, saves under the default title and goes Home', async () => {
    const jobs = withLimit();
    window.location.hash = '#/recording';
    await startLive();
    await record(29);
    expect(titles()).toEqual([]);
    await record(1.5);
    expect(titles()).toEqual(['Recording Limit']);
    const warning = f.log.alerts[0];
    expect(warning.message).toBe('Stopping in 1 minute — 1 minute per recording.');
    expect(warning.buttons.map((b) => [b.label, b.style])).toEqual([
      ['Contact Us', 'secondary'],
      ['OK', 'primary'],
    ]);
    expect(f.log.notifications).toContainEqual(['Recording limit approaching', warning.message]);
    warning.buttons[0].onClick!();
    expect(f.log.contacts).toEqual([
      { feedbackType: 'inquiry', message: 'Hi, I need recordings longer than the current per-recording limit. Please get in touch.' },
    ]);

    await record(30);
    await settle();
    expect(titles()).toEqual(['Recording Limit', 'Recording Saved']);
    expect(f.log.alerts[1].message).toBe('1 minute per recording reached. Your recording was saved.');
    expect(jobs).toHaveLength(1);
    expect(jobs[0].title).toMatch(/^Meeting - /);
    expect(jobs[0].durationSeconds).toBeLessThanOrEqual(60);
    expect(jobs[0].durationSeconds).toBeGreaterThanOrEqual(59);
    expect(store().status).toBe('idle');
    expect(window.location.hash).toBe('#/');
    // The main window was in view: no "Recording saved" notification beside the alert.
    expect(f.log.notifications).not.toContainEqual(['Recording saved', f.log.alerts[1].message]);
  });

  it('paused time counts toward neither; no second warning after a pause in the window; no stop while paused', async () => {
    withLimit();
    await startLive();
    await record(35);
    expect(titles()).toEqual(['Recording Limit']);
    ctrl.pause();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(store().status).toBe('paused');
    expect(ctrl.elapsedRecordingSeconds()).toBe(35);
    await ctrl.resume();
    await record(10);
    expect(titles()).toEqual(['Recording Limit']);
    expect(store().status).toBe('recording');
    await record(16);
    await settle();
    expect(titles()).toEqual(['Recording Limit', 'Recording Saved']);
  });

  it('notifies "Recording saved" when the main window is away', async () => {
    withLimit();
    f.deps.isMainWindowAway = vi.fn(async () => true);
    await startLive();
    await record(61);
    await settle();
    expect(f.log.notifications).toContainEqual(['Recording saved', '1 minute per recording reached. Your recording was saved.']);
  });

  it('a discard while the automatic stop runs leaves no "Recording Saved" and saves nothing', async () => {
    const jobs = withLimit();
    await startLive();
    await record(59);
    // The live socket's graceful close keeps the stop waiting; the discard comes then.
    engine.frames(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(store().status).toBe('stopping');
    await ctrl.discard();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(titles()).toEqual(['Recording Limit']);
    expect(jobs).toEqual([]);
    expect(store().status).toBe('idle');
  });
});
