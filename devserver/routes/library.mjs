// The recordings: local recordings registered by their paths, cloud uploads (audio kept on disk,
// linked drives required for OneDrive and Google Drive), content with audio links on the
// stand-in's own origin that need no session (as storage links do), transcript updates,
// attachments and statistics. Every record belongs to the user who made it.
import crypto from 'node:crypto';
import fs from 'node:fs';

import { sessionUser } from './account.mjs';
import { driveLinked } from './storage.mjs';

const STORAGE_LIMIT_BYTES = 50 * 1024 ** 3;
const LINK_LIFETIME_MS = 60 * 60_000;
const unauthorized = { status: 401, body: { message: 'Not signed in', data: { error_code: 'UNAUTHORIZED' } } };
const fail = (status, message, errorCode, details) => ({
  status,
  body: { message, ...(details ? { details } : {}), data: { ...(errorCode ? { error_code: errorCode } : {}), ...(details ? { details } : {}) } },
});
const notFound = () => fail(404, 'Recording not found', 'NOT_FOUND');

export function libraryState(ctx) {
  ctx.state.library ??= { recordings: new Map(), keys: new Map(), links: new Map(), attachments: new Map() };
  return ctx.state.library;
}

const LOCATIONS = {
  s3: { storage_type: 'S3' },
  onedrive: { storage_type: 'ONEDRIVE', field: 'onedrive_file_id' },
  google: { storage_type: 'GOOGLE_DRIVE', field: 'google_drive_file_id' },
};

function transcriptData(rec) {
  const t = rec.transcript;
  return {
    segments: t.segments ?? [],
    summary: t.summary ?? null,
    action_items: t.action_items ?? null,
    summary_en: t.summary_en ?? null,
    action_items_en: t.action_items_en ?? null,
    original_language: t.original_language ?? null,
    is_refined: !!t.is_refined,
  };
}

export function registerLibraryRoutes(router, ctx, { baseUrl = () => '' } = {}) {
  const lib = libraryState(ctx);
  const signedIn = (handler) => (args) => {
    const user = sessionUser(ctx, args.req);
    return user ? handler({ ...args, user }) : unauthorized;
  };
  const owned = (user, id) => {
    const rec = lib.recordings.get(String(id));
    return rec && rec.owner === user.email.toLowerCase() ? rec : null;
  };
  const withRecording = (handler) =>
    signedIn((args) => {
      const rec = owned(args.user, args.params.id);
      return rec ? handler({ ...args, rec }) : notFound();
    });
  const field = (parts, name) => parts?.find((p) => p.name === name && 'value' in p)?.value;
  const audioLink = (rec) => {
    if (!rec.audio) return null;
    const token = crypto.randomBytes(18).toString('base64url');
    lib.links.set(token, { id: rec.row.id, expires: Date.now() + LINK_LIFETIME_MS });
    return `${baseUrl()}/stand-in/audio/${token}`;
  };
  const content = (rec) => ({ body: { data: { audio_url: audioLink(rec), transcript_data: transcriptData(rec) } } });
  const mine = (user) => [...lib.recordings.values()].filter((r) => r.owner === user.email.toLowerCase());

  router.add('GET', '/api/database/recordings', signedIn(({ user, url }) => {
    const page = Math.max(1, Number(url.searchParams.get('page')) || 1);
    const limit = Math.max(1, Number(url.searchParams.get('limit')) || 20);
    const rows = mine(user)
      .map((r) => r.row)
      .sort((a, b) => b.created_at.localeCompare(a.created_at));
    const total = Math.ceil(rows.length / limit);
    return {
      body: {
        data: {
          items: rows.slice((page - 1) * limit, page * limit),
          pagination: { current_page: page, total_pages: total, total_items: rows.length, items_per_page: limit, has_next: page < total },
        },
      },
    };
  }));

  router.add('GET', '/api/database/recording/:id', withRecording(({ rec }) => ({ body: { data: rec.row } })));

  router.add('GET', '/api/database/recording/:id/platform-s3-access', withRecording(({ rec }) =>
    rec.provider === 's3' ? content(rec) : fail(400, 'This recording is not in ZudavUruza storage', 'WRONG_STORAGE'),
  ));
  for (const provider of ['google', 'onedrive']) {
    router.add('GET', `/api/cloud/${provider}/file/:id`, withRecording(({ rec, user }) => {
      if (!driveLinked(ctx, user.email, provider)) return fail(400, 'Drive not connected', 'DRIVE_NOT_CONNECTED', 'Please connect your drive to continue.');
      return rec.provider === provider ? content(rec) : fail(400, 'This recording is not on that drive', 'WRONG_STORAGE');
    }));
  }

  router.add('PUT', '/api/database/recording/:id/rename', withRecording(({ rec, body }) => {
    const name = typeof body?.file_name === 'string' ? body.file_name.trim() : '';
    if (!name) return fail(422, 'file_name is required');
    rec.row.file_name = name;
    return { body: { data: { id: rec.row.id, file_name: name } } };
  }));

  router.add('DELETE', '/api/database/recording/:id', withRecording(({ rec }) => {
    lib.recordings.delete(rec.row.id);
    if (rec.audio) fs.rm(rec.audio.path, { force: true }, () => {});
    return { body: { data: { deleted: rec.row.id } } };
  }));

  router.add('DELETE', '/api/database/recording/:id/audio', withRecording(({ rec }) => {
    if (rec.audio) fs.rm(rec.audio.path, { force: true }, () => {});
    rec.audio = null;
    rec.row.is_audio_file_deleted = true;
    return { body: { data: { id: rec.row.id, is_audio_file_deleted: true } } };
  }));

  // A recording kept on the user's device: the server holds its paths, never its files.
  router.add('POST', '/api/database/upload', signedIn(({ user, body }) => {
    const id = typeof body?.id === 'string' ? body.id : '';
    if (!id || typeof body.file_name !== 'string') return fail(422, 'id and file_name are required');
    if (lib.recordings.has(id)) return fail(409, 'A recording with this id exists already', 'DUPLICATE_RECORDING');
    const row = {
      id,
      file_name: body.file_name,
      file_tags: body.file_tags ?? '',
      created_at: new Date().toISOString(),
      duration: Number(body.duration) || 0,
      language: body.language ?? 'english',
      recording_type: body.recording_type ?? 'live',
      source: body.source ?? 'desktop',
      source_platform: body.source_platform ?? null,
      file_location: 'local',
      file_url: body.file_url ?? null,
      transcript_location: body.transcript_location ?? null,
      pre_recorded_job_id: body.pre_recorded_job_id ?? null,
      upload_locations: [],
      target_cloud_provider: null,
      is_audio_file_deleted: false,
    };
    lib.recordings.set(id, { row, owner: user.email.toLowerCase(), provider: null, audio: null, transcript: { segments: [] } });
    return { status: 201, body: { data: { id } } };
  }));

  router.add('POST', '/api/database/cloud/upload', signedIn(({ user, body }) => {
    const parts = body?.parts;
    const audio = parts?.find((p) => p.name === 'audio_file' && p.path);
    const key = field(parts, 'idempotency_key');
    const provider = field(parts, 'cloud_provider') ?? 's3';
    if (!audio || !key) return fail(422, 'audio_file and idempotency_key are required');
    if (!LOCATIONS[provider]) return fail(400, `Unknown cloud_provider "${provider}"`, 'INVALID_PROVIDER');
    const earlier = lib.keys.get(key);
    if (earlier && lib.recordings.has(earlier)) return { body: { data: { id: earlier, duplicate: true } } };
    if (provider !== 's3' && !driveLinked(ctx, user.email, provider)) {
      return fail(400, 'Drive not connected', 'DRIVE_NOT_CONNECTED', 'Please connect your drive before uploading to it.');
    }
    let transcript;
    try {
      transcript = JSON.parse(field(parts, 'transcript_data') ?? '{}');
    } catch {
      return fail(422, 'transcript_data is not JSON');
    }
    const existing = field(parts, 'existing_recording_id');
    const id = existing && !lib.recordings.has(existing) ? existing : existing && owned(user, existing) ? existing : crypto.randomUUID();
    const fileId = `stand-in-${crypto.randomUUID()}`;
    const location = LOCATIONS[provider];
    audio.kept = true;
    const row = {
      id,
      file_name: field(parts, 'file_name') ?? audio.filename,
      file_tags: field(parts, 'file_tags') ?? '',
      created_at: new Date().toISOString(),
      duration: Number(field(parts, 'duration')) || 0,
      language: field(parts, 'language') ?? 'english',
      recording_type: field(parts, 'recording_type') ?? 'live',
      source: field(parts, 'source') ?? 'desktop',
      source_platform: field(parts, 'source_platform') ?? null,
      file_location: 'cloud',
      file_url: null,
      transcript_location: `stand-in://transcripts/${id}`,
      pre_recorded_job_id: field(parts, 'pre_recorded_job_id') ?? null,
      upload_locations: [{ storage_type: location.storage_type, file_type: 'AUDIO', file_id: fileId }],
      target_cloud_provider: provider,
      is_audio_file_deleted: false,
      ...(location.field ? { [location.field]: fileId } : {}),
    };
    const old = lib.recordings.get(id);
    if (old?.audio) fs.rm(old.audio.path, { force: true }, () => {});
    lib.recordings.set(id, { row, owner: user.email.toLowerCase(), provider, audio, transcript });
    lib.keys.set(key, id);
    return { status: 201, body: { data: { id, file_location: 'cloud' } } };
  }));

  // An audio link as storage hands them out: no session, only the unguessable token.
  router.add('GET', '/stand-in/audio/:token', ({ params }) => {
    const link = lib.links.get(params.token);
    const rec = link && link.expires > Date.now() && lib.recordings.get(link.id);
    if (!rec?.audio) return fail(404, 'This audio link is not valid', 'NOT_FOUND', 'The link has expired or the audio was deleted.');
    return { file: rec.audio.path, headers: { 'Content-Type': rec.audio.contentType === 'application/octet-stream' ? 'audio/wav' : rec.audio.contentType } };
  });

  router.add('POST', '/api/database/update/transcript-content', signedIn(({ user, body }) => {
    const rec = owned(user, body?.recording_id);
    if (!rec) return notFound();
    const map = { summary: 'summary', action_items: 'action_items', new_segments: 'segments', is_refined: 'is_refined', summary_en: 'summary_en', action_items_en: 'action_items_en', original_language: 'original_language' };
    for (const [from, to] of Object.entries(map)) if (from in body) rec.transcript[to] = body[from];
    return { body: { data: transcriptData(rec) } };
  }));

  router.add('POST', '/api/database/update/transcript-speaker', signedIn(({ user, body }) => {
    const rec = owned(user, body?.recording_id);
    if (!rec) return notFound();
    const names = body?.speaker_mappings ?? {};
    rec.transcript.segments = (rec.transcript.segments ?? []).map((s) =>
      Array.isArray(s) && Object.hasOwn(names, String(s[2])) ? [s[0], s[1], names[String(s[2])], s[3]] : s,
    );
    return { body: { data: transcriptData(rec) } };
  }));

  router.add('GET', '/api/database/stats', signedIn(({ user }) => {
    const month = new Date().toISOString().slice(0, 7);
    const recs = mine(user);
    const thisMonth = recs.filter((r) => r.row.created_at.startsWith(month));
    const used = recs.reduce((n, r) => n + (r.audio?.size ?? 0), 0);
    return {
      body: {
        data: {
          monthly_recordings_count: thisMonth.length,
          recording_time: Math.round(thisMonth.reduce((n, r) => n + r.row.duration, 0) / 60),
          storage_used_bytes: used,
          storage_limit_bytes: STORAGE_LIMIT_BYTES,
          // Present only near the limit (90) or at it (100), as the product's server sends it.
          ...(used >= STORAGE_LIMIT_BYTES * 0.9 ? { storage_warning_level: used >= STORAGE_LIMIT_BYTES ? 100 : 90 } : {}),
          is_storage_full: used >= STORAGE_LIMIT_BYTES,
        },
      },
    };
  }));

  router.add('GET', '/api/database/recording/:id/attachments', withRecording(({ rec }) => ({
    body: { data: { attachments: (lib.attachments.get(rec.row.id) ?? []).map(({ path: _p, ...a }) => a) } },
  })));

  router.add('POST', '/api/database/recording/:id/attachments', withRecording(({ rec, body }) => {
    const file = body?.parts?.find((p) => p.name === 'file' && p.path);
    if (!file) return fail(422, 'file is required');
    file.kept = true;
    const id = crypto.randomUUID();
    const list = lib.attachments.get(rec.row.id) ?? [];
    list.push({ id, url: `${baseUrl()}/stand-in/attachments/${id}`, content_type: file.contentType, file_name: file.filename, timestamp_sec: Number(field(body.parts, 'timestamp_sec')) || 0, path: file.path, size: file.size });
    lib.attachments.set(rec.row.id, list);
    return { status: 201, body: { data: { id } } };
  }));

  router.add('GET', '/stand-in/attachments/:id', ({ params }) => {
    for (const list of lib.attachments.values()) {
      const a = list.find((x) => x.id === params.id);
      if (a) return { file: a.path, headers: { 'Content-Type': a.content_type } };
    }
    return notFound();
  });

  router.add('DELETE', '/api/database/recording/:id/attachments/:attachmentId', withRecording(({ rec, params }) => {
    const list = lib.attachments.get(rec.row.id) ?? [];
    const at = list.findIndex((a) => a.id === params.attachmentId);
    if (at < 0) return fail(404, 'Attachment not found', 'NOT_FOUND');
    fs.rm(list[at].path, { force: true }, () => {});
    list.splice(at, 1);
    return { body: { data: { deleted: params.attachmentId } } };
  }));
}
