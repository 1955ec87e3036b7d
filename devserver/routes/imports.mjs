// Imports of audio files: the chunked upload (chunks strictly in order, appended to one file on
// disk as they arrive, hashed on the way, never held in memory), the pre-recorded uploads that
// make a transcription job, and the jobs themselves, which report "processing" for a few status
// reads and then "complete" with a transcript that says it comes from here, or "failed" when the
// file does not start like audio of a kind the app imports. A failing job and an active job can be
// scripted (`setImportScript` or POST /__admin/imports); GET /__admin/imports
// lists the jobs with the size and SHA-256 of the file each one received.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { pipeline } from 'node:stream/promises';

import { STAND_IN_NOTE } from './note.mjs';
import { sessionUser } from './account.mjs';

const unauthorized = { status: 401, body: { message: 'Not signed in', data: { error_code: 'UNAUTHORIZED' } } };
const fail = (status, message, errorCode) => ({ status, body: { message, details: message, data: errorCode ? { error_code: errorCode } : {} } });
const field = (parts, name) => parts?.find((p) => p.name === name && 'value' in p)?.value;

export function importState(ctx) {
  ctx.state.imports ??= {
    uploads: new Map(),
    jobs: new Map(),
    keys: new Map(),
    script: { pollsToComplete: 2, failWith: null, activeJob: null, holdChunk: null },
  };
  return ctx.state.imports;
}

/** { pollsToComplete, failWith (a detail text, '' for none; null: jobs succeed), activeJob
 *  ({job_id, status} answered as the active job, or null), holdChunk (a chunk index that is
 *  received but never answered, or null) }; each optional. */
export function setImportScript(ctx, changes = {}) {
  Object.assign(importState(ctx).script, changes);
}

export const NOT_AUDIO_DETAIL = 'The file is not WAV, MP3 or M4A audio.';

/**
 * Whether bytes start like one of the three formats the app imports, by content alone (the name's
 * extension does not count): RIFF/WAVE, MP3 (an ID3 tag or an MPEG audio frame sync), or an MP4
 * container (an `ftyp` box first, its type at offset 4).
 */
export function looksLikeAudio(head) {
  const ascii = (from, to) => String.fromCharCode(...head.subarray(from, to));
  if (head.length >= 12 && ascii(0, 4) === 'RIFF' && ascii(8, 12) === 'WAVE') return true;
  if (head.length >= 3 && ascii(0, 3) === 'ID3') return true;
  if (head.length >= 2 && head[0] === 0xff && (head[1] & 0xe0) === 0xe0) return true;
  return head.length >= 8 && ascii(4, 8) === 'ftyp';
}

function fileLooksLikeAudio(file) {
  let fd;
  try {
    fd = fs.openSync(file, 'r');
    const head = Buffer.alloc(12);
    return looksLikeAudio(head.subarray(0, fs.readSync(fd, head, 0, 12, 0)));
  } catch {
    return false;
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

/** A job as the admin listing shows it. */
const described = ({ owner: _o, path: _p, ...job }) => job;

export function registerImportRoutes(router, ctx) {
  const imp = importState(ctx);
  const signedIn = (handler) => (args) => {
    const user = sessionUser(ctx, args.req);
    return user ? handler({ ...args, user, owner: user.email.toLowerCase() }) : unauthorized;
  };

  ctx.admin.set('POST /__admin/imports', (body) => {
    setImportScript(ctx, body ?? {});
    return { body: { ok: true } };
  });
  ctx.admin.set('GET /__admin/imports', () => ({ body: [...imp.jobs.values()].map(described) }));

  router.add('POST', '/api/file/chunked/init', signedIn(({ owner, body }) => {
    const total = body?.total_chunks;
    const size = body?.total_size_bytes;
    if (!Number.isInteger(total) || total < 1 || !Number.isInteger(size) || size < 0) {
      return fail(422, 'total_chunks and total_size_bytes are required');
    }
    const id = crypto.randomUUID();
    imp.uploads.set(id, {
      id, owner, total, size,
      fileName: String(body.original_filename ?? 'upload'),
      path: path.join(ctx.uploadDir, `joined-${id}`),
      hash: crypto.createHash('sha256'),
      next: 0, received: 0, sha256: null,
    });
    return { body: { data: { upload_id: id } } };
  }));

  router.add('POST', '/api/file/chunked/upload', signedIn(async ({ owner, body }) => {
    const parts = body?.parts;
    const up = imp.uploads.get(field(parts, 'upload_id'));
    if (!up || up.owner !== owner) return fail(404, 'Upload not found', 'NOT_FOUND');
    const index = Number(field(parts, 'chunk_index'));
    const chunk = parts.find((p) => p.name === 'chunk_file' && p.path);
    if (!chunk) return fail(422, 'chunk_file is required');
    if (index !== up.next) return fail(409, `Expected chunk ${up.next}, got ${field(parts, 'chunk_index')}`, 'CHUNK_OUT_OF_ORDER');
    if (index === imp.script.holdChunk) return new Promise(() => {});
    const input = fs.createReadStream(chunk.path);
    input.on('data', (c) => up.hash.update(c));
    await pipeline(input, fs.createWriteStream(up.path, { flags: 'a' }));
    up.next += 1;
    up.received += chunk.size;
    const last = field(parts, 'is_last_chunk') === 'true';
    if (!last) return { body: { data: { upload_id: up.id, chunk_index: index } } };
    if (up.next !== up.total || up.received !== up.size) {
      return fail(422, `The upload is incomplete: ${up.next} of ${up.total} chunks, ${up.received} of ${up.size} bytes`, 'UPLOAD_INCOMPLETE');
    }
    up.sha256 = up.hash.digest('hex');
    return { body: { data: { upload_id: up.id, chunk_index: index, combined_file_path: `uploads/${up.id}` } } };
  }));

  function makeJob({ owner, parts, file }) {
    const key = field(parts, 'idempotency_key');
    const earlier = key && imp.keys.get(key);
    if (earlier && imp.jobs.has(earlier)) return { body: { data: { job_id: earlier, duplicate: true } } };
    const job = {
      job_id: `job-${crypto.randomUUID()}`,
      owner,
      status: 'processing',
      polls: 0,
      file_name: field(parts, 'file_name') ?? file.fileName,
      language: field(parts, 'language') ?? 'english',
      size: file.size,
      sha256: file.sha256,
      path: file.path,
      audio: fileLooksLikeAudio(file.path),
      discarded: false,
    };
    imp.jobs.set(job.job_id, job);
    if (key) imp.keys.set(key, job.job_id);
    return { status: 201, body: { data: { job_id: job.job_id } } };
  }

  router.add('POST', '/api/database/pre-recorded/upload', signedIn(({ owner, body }) => {
    const audio = body?.parts?.find((p) => p.name === 'audio_file' && p.path);
    if (!audio) return fail(422, 'audio_file is required');
    audio.kept = true;
    return makeJob({ owner, parts: body.parts, file: { fileName: audio.filename, size: audio.size, sha256: audio.sha256, path: audio.path } });
  }));

  router.add('POST', '/api/database/pre-recorded/upload-chunked', signedIn(({ owner, body }) => {
    const combined = field(body?.parts, 'combined_file_path') ?? '';
    const up = imp.uploads.get(combined.replace(/^uploads\//, ''));
    if (!up || up.owner !== owner || !up.sha256) return fail(404, 'No finished upload at combined_file_path', 'NOT_FOUND');
    imp.uploads.delete(up.id);
    return makeJob({ owner, parts: body.parts, file: { fileName: up.fileName, size: up.received, sha256: up.sha256, path: up.path } });
  }));

  const ownJob = (owner, id) => {
    const job = imp.jobs.get(id);
    return job && job.owner === owner && !job.discarded ? job : null;
  };

  router.add('GET', '/api/database/pre-recorded/active', signedIn(({ owner }) => {
    if (imp.script.activeJob) return { body: { data: imp.script.activeJob } };
    const open = [...imp.jobs.values()].filter((j) => j.owner === owner && !j.discarded && j.status === 'processing');
    const job = open.at(-1);
    return { body: { data: job ? { job_id: job.job_id, status: job.status } : null } };
  }));

  router.add('GET', '/api/database/pre-recorded/:jobId/status', signedIn(({ owner, params }) => {
    const job = ownJob(owner, params.jobId);
    if (!job) return fail(404, 'Job not found', 'NOT_FOUND');
    job.polls += 1;
    if (job.status === 'processing' && job.polls >= imp.script.pollsToComplete) {
      if (imp.script.failWith !== null || !job.audio) {
        job.status = 'failed';
        job.error_detail = imp.script.failWith ?? NOT_AUDIO_DETAIL;
      } else {
        job.status = 'complete';
        // 16 kHz 16-bit mono, near enough for a stand-in.
        job.duration_seconds = Math.round((job.size / 32000) * 10) / 10;
        job.transcript = [
          [0, 2.5, 'Speaker 1', `${STAND_IN_NOTE}: transcript of "${job.file_name}".`],
          [2.5, 5, 'Speaker 2', `It received ${job.size} bytes.`],
        ];
      }
    }
    const { job_id, status, duration_seconds, transcript, error_detail } = job;
    return { body: { data: { job_id, status, duration_seconds, transcript, error_detail } } };
  }));

  router.add('POST', '/api/database/pre-recorded/:jobId/discard', signedIn(({ owner, params }) => {
    const job = ownJob(owner, params.jobId);
    if (!job) return fail(404, 'Job not found', 'NOT_FOUND');
    job.discarded = true;
    fs.rm(job.path, { force: true }, () => {});
    return { body: { data: { job_id: job.job_id, discarded: true } } };
  }));
}
