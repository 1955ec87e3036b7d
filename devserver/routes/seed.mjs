// A library to look at: N recordings per user (on this device and in each cloud, from every kind
// of source, tags as lists and as ";" text), single recordings with chosen fields, and action
// items with a due state. Tests call these directly; `POST /__admin/seed` does the same over HTTP.
import { addActionItem } from './actionItems.mjs';
import { libraryState } from './library.mjs';

const SOURCES = [
  { source: 'desktop', source_platform: 'windows' },
  { source: 'desktop', source_platform: 'macos' },
  { source: 'mobile', source_platform: 'ios' },
  { source: 'mobile', source_platform: 'android' },
  { source: 'browser', source_platform: 'chrome' },
  { source: 'telephony', source_platform: null },
];
const PLACES = ['s3', 's3', 'google', 'onedrive', 'local'];
const TOPICS = ['Weekly sync', 'Design review', 'Customer call', 'Planning', 'Retro', 'Interview', 'Standup', 'Budget'];
const LOCATIONS = {
  s3: { storage_type: 'S3' },
  onedrive: { storage_type: 'ONEDRIVE', field: 'onedrive_file_id' },
  google: { storage_type: 'GOOGLE_DRIVE', field: 'google_drive_file_id' },
};

function transcriptOf(i) {
  return {
    segments: [
      [0, 4.5, 'Speaker 1', `Opening remarks for meeting ${i}.`],
      [5, 9, 'Speaker 2', 'Thanks, let us go through the list.'],
    ],
    summary: `Local stand-in summary of meeting ${i}`,
    action_items: [`Follow up on item ${i}`],
  };
}

/**
 * Adds one recording owned by `email`. `row` fields override the defaults; `place` is "s3",
 * "google", "onedrive" or "local"; `transcript` is what the content endpoints answer.
 */
export function addRecording(ctx, email, { row = {}, place = 's3', transcript } = {}) {
  const lib = libraryState(ctx);
  const id = String(row.id ?? `seed-${lib.recordings.size + 1}-${Date.now().toString(36)}`);
  const location = LOCATIONS[place];
  const base = {
    id,
    file_name: 'Recording',
    file_tags: '',
    created_at: new Date().toISOString(),
    duration: 60,
    language: 'english',
    recording_type: 'live',
    source: 'desktop',
    source_platform: 'windows',
    file_location: place === 'local' ? 'local' : 'cloud',
    file_url: null,
    transcript_location: place === 'local' ? null : `stand-in://transcripts/${id}`,
    upload_locations: location ? [{ storage_type: location.storage_type, file_type: 'AUDIO', file_id: `stand-in-file-${id}` }] : [],
    target_cloud_provider: location ? place : null,
    is_audio_file_deleted: false,
    ...(location?.field ? { [location.field]: `stand-in-file-${id}` } : {}),
  };
  const full = { ...base, ...row, id };
  lib.recordings.set(id, { row: full, owner: email.toLowerCase(), provider: location ? place : null, audio: null, transcript: transcript ?? { segments: [] } });
  return full;
}

/** `count` recordings, newest first one minute apart from `now`; the first ones are this month. */
export function seedRecordings(ctx, email, count, { now = Date.now(), prefix = 'seed' } = {}) {
  const rows = [];
  for (let i = 0; i < count; i++) {
    const place = PLACES[i % PLACES.length];
    const tags = i % 2 === 0 ? [TOPICS[i % TOPICS.length].split(' ')[0].toLowerCase(), `q${(i % 4) + 1}`] : `team;q${(i % 4) + 1};${i % 7 === 0 ? 'budget' : ''}`;
    rows.push(
      addRecording(ctx, email, {
        place,
        transcript: transcriptOf(i),
        row: {
          id: `${prefix}-${i + 1}`,
          file_name: `${TOPICS[i % TOPICS.length]} #${i + 1}`,
          file_tags: tags,
          created_at: new Date(now - i * 60_000).toISOString(),
          duration: 30 + ((i * 37) % 3600),
          recording_type: i % 3 === 0 ? 'pre-recorded' : 'live',
          ...SOURCES[i % SOURCES.length],
          ...(place === 'local' ? { transcript_location: `/nowhere/${prefix}-${i + 1}/transcript.json`, file_url: `/nowhere/${prefix}-${i + 1}/recording.wav` } : {}),
        },
      }),
    );
  }
  return rows;
}

const DAY_MS = 86_400_000;

/** Action items of `email`: `{pending, overdue, completed}` counts, due a week ahead, a week ago, done. */
export function seedActionItems(ctx, email, counts = {}) {
  const now = Date.now();
  const fieldsOf = {
    pending: () => ({ due_at: new Date(now + 7 * DAY_MS).toISOString() }),
    overdue: () => ({ due_at: new Date(now - 7 * DAY_MS).toISOString() }),
    completed: () => ({ due_at: new Date(now - 7 * DAY_MS).toISOString(), completed_at: new Date(now - DAY_MS).toISOString() }),
  };
  for (const bucket of ['pending', 'overdue', 'completed']) {
    for (let i = 0; i < (counts[bucket] ?? 0); i++) {
      addActionItem(ctx, email, { action_item_text: `Stand-in ${bucket} item ${i + 1}`, ...fieldsOf[bucket]() });
    }
  }
}

export function registerSeedRoutes(router, ctx) {
  ctx.admin.set('POST /__admin/seed', (body) => {
    const email = typeof body?.email === 'string' ? body.email : '';
    if (!email) return { status: 422, body: { error: 'email is required' } };
    const rows = seedRecordings(ctx, email, Math.max(0, Number(body.count) || 0), { prefix: body.prefix ?? 'seed' });
    for (const r of body.recordings ?? []) addRecording(ctx, email, r);
    if (body.actionItems) seedActionItems(ctx, email, body.actionItems);
    return { body: { ok: true, seeded: rows.length } };
  });
}
