// Refining and translating: the audio upload that answers a unique file name in "x-filename",
// refine jobs that walk a scripted list of statuses (one step per poll) and are acknowledged, and
// English versions of a summary and its action items, marked as the stand-in's own.
import crypto from 'node:crypto';

import { STAND_IN_NOTE } from './note.mjs';
import { sessionUser } from './account.mjs';
import { libraryState } from './library.mjs';

const unauthorized = { status: 401, body: { message: 'Not signed in', data: { error_code: 'UNAUTHORIZED' } } };
const DEFAULT_SCRIPT = { statuses: ['queued', 'diarizing', 'summarizing', 'complete'], summaryRegenerated: false, errorDetail: '' };

export function jobsState(ctx) {
  ctx.state.jobs ??= { uploads: new Map(), jobs: new Map(), script: { ...DEFAULT_SCRIPT }, acks: [] };
  return ctx.state.jobs;
}

/** Speaker labels taken in turns, so the refined transcript has two speakers. */
function refinedSegments(segments) {
  const list = Array.isArray(segments) && segments.length > 0 ? segments : [[0, 2, null, 'Refined by the local stand-in.']];
  return list.map((s, i) => {
    const [start, end, , text] = Array.isArray(s) ? s : [s.start ?? 0, s.end ?? 0, null, s.text ?? ''];
    return [start, end, i % 2 === 0 ? 'Speaker 1' : 'Speaker 2', text];
  });
}

export function registerJobRoutes(router, ctx) {
  const jobs = jobsState(ctx);
  const lib = libraryState(ctx);
  const signedIn = (handler) => (args) => {
    const user = sessionUser(ctx, args.req);
    return user ? handler({ ...args, user }) : unauthorized;
  };

  // {statuses, errorDetail, summaryRegenerated, segments, pollDelayMs}: the script of jobs started from
  // now on. pollDelayMs answers each status poll late, so every stage stays on screen for a while.
  ctx.admin.set('POST /__admin/jobs', (body) => {
    jobs.script = { ...DEFAULT_SCRIPT, ...(body ?? {}) };
    return { body: { ok: true } };
  });
  ctx.admin.set('GET /__admin/jobs', () => ({ body: { acks: jobs.acks, jobs: [...jobs.jobs.values()].map(({ id, polls, step }) => ({ id, polls, step })) } }));

  router.add('POST', '/api/file/process', signedIn(({ body }) => {
    const audio = body?.parts?.find((p) => p.name === 'audio_file' && p.path);
    if (!audio || audio.size === 0) return { status: 422, body: { message: 'audio_file is required' } };
    const name = `${crypto.randomUUID()}-${audio.filename || 'audio'}`;
    jobs.uploads.set(name, { size: audio.size, sha256: audio.sha256 });
    return { body: { data: { ok: true } }, headers: { 'x-filename': name, 'Access-Control-Expose-Headers': 'x-filename' } };
  }));

  router.add('POST', '/api/diarize/jobs', signedIn(({ user, body }) => {
    if (!jobs.uploads.has(body?.unique_filename)) return { status: 404, body: { message: 'Unknown audio file' } };
    const id = `job-${crypto.randomUUID()}`;
    const rec = lib.recordings.get(String(body?.recording_id));
    const source = rec && rec.owner === user.email.toLowerCase() ? rec.transcript?.segments : null;
    jobs.jobs.set(id, { id, owner: user.email.toLowerCase(), script: jobs.script, step: -1, polls: 0, segments: jobs.script.segments ?? refinedSegments(source) });
    return { status: 201, body: { data: { job_id: id } } };
  }));

  const ownedJob = (user, id) => {
    const job = jobs.jobs.get(id);
    return job && job.owner === user.email.toLowerCase() ? job : null;
  };

  router.add('GET', '/api/diarize/jobs/:id', signedIn(async ({ user, params }) => {
    const job = ownedJob(user, params.id);
    if (!job) return { status: 404, body: { message: 'Job not found' } };
    if (job.script.pollDelayMs > 0) await new Promise((r) => setTimeout(r, job.script.pollDelayMs));
    job.polls += 1;
    job.step = Math.min(job.step + 1, job.script.statuses.length - 1);
    const status = job.script.statuses[job.step];
    const data = { job_id: job.id, status };
    if (status === 'failed') data.error_detail = job.script.errorDetail ?? '';
    if (status === 'complete') {
      data.segments = job.segments;
      data.summary_regenerated = !!job.script.summaryRegenerated;
      if (job.script.summaryRegenerated) {
        data.summary = `${STAND_IN_NOTE}: refined summary`;
        data.action_items = [`Refined action item (${STAND_IN_NOTE.toLowerCase()})`];
        data.summary_en = `${STAND_IN_NOTE}: refined summary (English)`;
        data.action_items_en = ['Refined action item (English)'];
        data.original_language = 'spanish';
      }
    }
    return { body: { data } };
  }));

  router.add('POST', '/api/diarize/jobs/:id/ack', signedIn(({ user, params }) => {
    const job = ownedJob(user, params.id);
    if (!job) return { status: 404, body: { message: 'Job not found' } };
    jobs.acks.push(job.id);
    return { body: { data: { ok: true } } };
  }));

  router.add('POST', '/api/agent/translate', signedIn(({ body }) => {
    const summary = typeof body?.summary === 'string' ? body.summary : '';
    const items = Array.isArray(body?.action_items) ? body.action_items : [];
    return {
      body: {
        data: {
          ...(summary ? { summary_en: `${summary} (English, ${STAND_IN_NOTE.toLowerCase()})` } : {}),
          ...(items.length ? { action_items_en: items.map((i) => `${i} (English)`) } : {}),
          original_language: 'spanish',
        },
      },
    };
  }));
}
