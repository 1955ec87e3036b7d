// The recorder's endpoints: the short-lived key of the streaming speech-to-text service, the
// registration of a live session and the report of discarded recording time.
import { randomUUID } from 'node:crypto';

import { sessionUser } from './account.mjs';

const unauthorized = { status: 401, body: { message: 'Not signed in', data: { error_code: 'UNAUTHORIZED' } } };

export function registerRecordingRoutes(router, ctx) {
  const state = ctx.state;
  state.streamingKeys ??= new Set();
  state.streamingSessions ??= [];
  state.discardedSeconds ??= [];

  router.add('GET', '/api/deepgram/token', ({ req }) => {
    if (!sessionUser(ctx, req)) return unauthorized;
    // Keys from the stand-in only open the stand-in's own streaming endpoint.
    const key = `stand-in-${randomUUID()}`;
    state.streamingKeys.add(key);
    return { body: { data: { key } } };
  });

  router.add('POST', '/api/deepgram/session', ({ req, body }) => {
    if (!sessionUser(ctx, req)) return unauthorized;
    if (typeof body?.meeting_id !== 'string' || !body.meeting_id) {
      return { status: 422, body: { error: 'invalid', message: 'meeting_id is required' } };
    }
    state.streamingSessions.push(body.meeting_id);
    return { body: { data: { meeting_id: body.meeting_id } } };
  });

  router.add('POST', '/api/database/recording-time/discarded', ({ req, body }) => {
    if (!sessionUser(ctx, req)) return unauthorized;
    const seconds = body?.duration_seconds;
    if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) {
      return { status: 422, body: { error: 'invalid', message: 'duration_seconds must be a number of seconds' } };
    }
    state.discardedSeconds.push(seconds);
    return { body: { data: { duration_seconds: seconds } } };
  });
}
