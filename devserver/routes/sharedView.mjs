// Shared recordings to open by token: two ready-made shares ("stand-in-top-level" with every field
// at the top level, "stand-in-nested" with the content inside `transcript_data`), a tone as their
// audio (served in byte ranges) and a small picture as their attachment. Tests add their own with
// `addSharedView`; `POST /__admin/shares` does the same over HTTP.
import fs from 'node:fs';
import path from 'node:path';

import { STAND_IN_NOTE } from './note.mjs';

export const FIXTURE_TOKENS = { 'top-level': 'stand-in-top-level', nested: 'stand-in-nested' };
/** Length of the fixtures' tone, in seconds. */
export const TONE_SECONDS = 20;
export const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR4nGP4n52NFTEMLQkA9Wt1QRpYIwIAAAAASUVORK5CYII=',
  'base64',
);

/** A quiet 440 Hz tone, 8 kHz mono 16-bit PCM. */
export function toneWav(seconds = TONE_SECONDS, rate = 8000) {
  const data = Buffer.alloc(rate * 2 * seconds);
  for (let i = 0; i < rate * seconds; i++) data.writeInt16LE(Math.round(3000 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

/** The answer of a ready-made share; `base` is the stand-in's own address. */
export function sharedViewFixture(kind, base) {
  const image = { id: 'att-1', url: `${base}/stand-in/shared/image.png`, file_name: 'Whiteboard', content_type: 'image/png', timestamp_sec: 65 };
  if (kind === 'nested') {
    return {
      title: 'Design review (stand-in share)',
      shared_by: 'Stand-in Sharer',
      created_at: '2026-03-02T15:04:00Z',
      duration: TONE_SECONDS,
      file_tags: 'design;review',
      file_url: `${base}/stand-in/shared/tone.wav`,
      attachments: [image],
      transcript_data: {
        segments: [
          { start: 0, end: 8, speaker: 'Speaker 1', text: 'The new layout is ready for review.' },
          { start: 8, end: TONE_SECONDS, speaker: 'Speaker 1', text: `${STAND_IN_NOTE}: a nested share.` },
        ],
        summary: `${STAND_IN_NOTE}: the layout was reviewed.`,
        action_items: ['Send the layout to the team'],
      },
    };
  }
  return {
    title: 'Quarterly planning (stand-in share)',
    shared_by: 'Stand-in Sharer',
    created_at: '2026-03-02T15:04:00Z',
    duration: TONE_SECONDS,
    file_tags: ['planning', 'q2'],
    transcript: [
      [0, 6, 'Speaker 1', 'Willkommen zur Quartalsplanung.'],
      [6, 13, 'Speaker 2', 'Die Roadmap verschiebt sich um eine Woche.'],
      [13, TONE_SECONDS, 'Speaker 1', `${STAND_IN_NOTE}.`],
    ],
    summary: 'Die Roadmap verschiebt sich um eine Woche.',
    summary_en: 'The roadmap slips by one week.',
    action_items: ['Kunden am Freitag informieren'],
    action_items_en: ['Tell the customers on Friday'],
    audio_streaming_url: `${base}/stand-in/shared/tone.wav`,
    attachments: [image],
  };
}

function sharesOf(ctx) {
  ctx.state.shares ??= { byRecording: new Map(), byToken: new Map() };
  return ctx.state.shares;
}

/** Makes `token` open `view` (a public share nobody owns); the view is answered as given. */
export function addSharedView(ctx, token, view) {
  sharesOf(ctx).byToken.set(token, { token, owner: null, is_public: true, allowed_emails: [], view });
}

export function registerSharedViewRoutes(router, ctx, { baseUrl = () => '' } = {}) {
  const tone = path.join(ctx.uploadDir, 'shared-tone.wav');
  fs.writeFileSync(tone, toneWav());
  // The base address is known once the server listens: the fixtures are made when asked for.
  for (const [kind, token] of Object.entries(FIXTURE_TOKENS)) {
    sharesOf(ctx).byToken.set(token, {
      token,
      owner: null,
      is_public: true,
      allowed_emails: [],
      get view() {
        return sharedViewFixture(kind, baseUrl());
      },
    });
  }

  router.add('GET', '/stand-in/shared/tone.wav', () => ({ file: tone, headers: { 'Content-Type': 'audio/wav' } }));
  router.add('GET', '/stand-in/shared/image.png', () => ({ stream: PNG, headers: { 'Content-Type': 'image/png', 'Content-Length': PNG.length } }));

  ctx.admin.set('POST /__admin/shares', (body) => {
    const token = typeof body?.token === 'string' ? body.token : '';
    if (!token) return { status: 422, body: { error: 'token is required' } };
    const base = body.fixture ? sharedViewFixture(body.fixture, baseUrl()) : {};
    addSharedView(ctx, token, { ...base, ...(body.view ?? {}) });
    return { body: { ok: true } };
  });
}
