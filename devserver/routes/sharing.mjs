// Share links: made for a cloud recording by its id, or for a recording kept on a device from the
// uploaded audio and transcript; looked up by recording; viewed by token, with the audio behind
// the token. A recording on a drive that is not linked answers "Unable to download" as the real
// service does.
import crypto from 'node:crypto';
import fs from 'node:fs';

import { sessionUser } from './account.mjs';
import { libraryState } from './library.mjs';
import { registerSharedViewRoutes } from './sharedView.mjs';
import { driveLinked } from './storage.mjs';

const unauthorized = { status: 401, body: { message: 'Not signed in', data: { error_code: 'UNAUTHORIZED' } } };

export function registerSharingRoutes(router, ctx, { baseUrl = () => '' } = {}) {
  const lib = libraryState(ctx);
  ctx.state.shares ??= { byRecording: new Map(), byToken: new Map() };
  const shares = ctx.state.shares;
  const signedIn = (handler) => (args) => {
    const user = sessionUser(ctx, args.req);
    return user ? handler({ ...args, user }) : unauthorized;
  };

  const makeShare = (owner, recordingId, { allowed, regenerate, view, audio }) => {
    const old = shares.byRecording.get(recordingId);
    if (old && !regenerate && JSON.stringify(old.allowed_emails) === JSON.stringify(allowed)) {
      if (audio?.uploaded) fs.rm(audio.uploaded, { force: true }, () => {});
      return old;
    }
    if (old) {
      shares.byToken.delete(old.token);
      if (old.audio?.uploaded) fs.rm(old.audio.uploaded, { force: true }, () => {});
    }
    const token = crypto.randomBytes(12).toString('base64url');
    const share = {
      token,
      owner,
      share_url: `${baseUrl()}/shared/${token}`,
      deeplink_url: `vevuriviru://share/${token}`,
      is_public: allowed.length === 0,
      allowed_emails: allowed,
      view: { ...view, ...(audio ? { audio_streaming_url: `${baseUrl()}/stand-in/shared/${token}/audio` } : {}) },
      audio,
    };
    shares.byRecording.set(recordingId, share);
    shares.byToken.set(token, share);
    return share;
  };
  const answer = (share, status = 200) => {
    const { share_url, deeplink_url, is_public, allowed_emails } = share;
    return { status, body: { data: { share_url, deeplink_url, is_public, allowed_emails } } };
  };

  router.add('POST', '/api/sharing/generate', signedIn(({ user, body }) => {
    const rec = lib.recordings.get(String(body?.recording_id));
    if (!rec || rec.owner !== user.email.toLowerCase()) return { status: 404, body: { message: 'Recording not found' } };
    if ((rec.provider === 'onedrive' || rec.provider === 'google') && !driveLinked(ctx, user.email, rec.provider)) {
      return { status: 400, body: { message: 'Unable to download the recording from the drive' } };
    }
    const allowed = Array.isArray(body?.allowed_emails) ? body.allowed_emails : [];
    const view = { ...facts(user, rec.row.file_name, rec.row), duration: rec.row.duration, transcript_data: rec.transcript };
    const audio = rec.audio ? { recordingId: String(body.recording_id) } : null;
    return answer(makeShare(user.email.toLowerCase(), String(body.recording_id), { allowed, regenerate: body?.regenerate === true, view, audio }), 201);
  }));

  router.add('POST', '/api/sharing/upload-and-share', signedIn(({ user, body }) => {
    const parts = body?.parts ?? [];
    const value = (name) => parts.find((p) => p.name === name && 'value' in p)?.value;
    const file = parts.find((p) => p.name === 'recording_file' && p.path);
    const id = value('recording_id');
    if (!file || !id) return { status: 422, body: { message: 'recording_file and recording_id are required' } };
    let transcript = null;
    try {
      transcript = value('transcript_text') ? JSON.parse(value('transcript_text')) : null;
    } catch {
      return { status: 422, body: { message: 'transcript_text is not JSON' } };
    }
    const allowed = parts.filter((p) => p.name === 'allowed_emails' && 'value' in p).map((p) => p.value);
    const view = { ...facts(user, value('title')), duration: Number(value('duration')), transcript_data: transcript, audio_sha256: file.sha256 };
    file.kept = true;
    const audio = { uploaded: file.path };
    return answer(makeShare(user.email.toLowerCase(), id, { allowed, regenerate: value('regenerate') === 'true', view, audio }), 201);
  }));

  router.add('GET', '/api/sharing/recording/:id', signedIn(({ user, params }) => {
    const share = shares.byRecording.get(params.id);
    if (!share || share.owner !== user.email.toLowerCase()) return { body: { data: null } };
    return answer(share);
  }));

  router.add('GET', '/api/sharing/view/:token', ({ req, params }) => {
    const share = shares.byToken.get(params.token);
    if (!share) return { status: 404, body: { message: 'This share link is not valid' } };
    const viewer = sessionUser(ctx, req)?.email?.toLowerCase();
    if (!share.is_public && !share.allowed_emails.map((e) => e.toLowerCase()).includes(viewer)) {
      return { status: 403, body: { message: 'You do not have access to this recording' } };
    }
    return { body: { data: share.view } };
  });

  // The audio of a share, as storage hands it out: the token is the only key.
  router.add('GET', '/stand-in/shared/:token/audio', ({ params }) => {
    const audio = shares.byToken.get(params.token)?.audio;
    const file = audio?.uploaded ?? (audio?.recordingId && lib.recordings.get(audio.recordingId)?.audio?.path);
    if (!file) return { status: 404, body: { message: 'This audio link is not valid' } };
    return { file, headers: { 'Content-Type': 'audio/wav' } };
  });

  registerSharedViewRoutes(router, ctx, { baseUrl });
}

/** What a share tells about its recording besides the content. */
function facts(user, title, row = {}) {
  return { title, file_name: title, shared_by: user.name, created_at: row.created_at ?? new Date().toISOString(), file_tags: row.file_tags ?? [] };
}
