// The assistant's summary and action items, made up here and marked as the stand-in's own.
import { STAND_IN_NOTE } from '../server.mjs';
import { sessionUser } from './account.mjs';

const unauthorized = { status: 401, body: { message: 'Not signed in', data: { error_code: 'UNAUTHORIZED' } } };

function firstWords(text, n = 12) {
  const words = String(text).split(/\s+/).filter(Boolean);
  return words.slice(0, n).join(' ') + (words.length > n ? ' …' : '');
}

export function registerAssistantRoutes(router, ctx) {
  const transcript = (body) => (typeof body?.transcript_text === 'string' ? body.transcript_text.trim() : '');
  const invalid = { status: 422, body: { message: 'transcript_text is required' } };

  router.add('POST', '/api/agent/generate-summary', ({ req, body }) => {
    if (!sessionUser(ctx, req)) return unauthorized;
    const text = transcript(body);
    if (!text) return invalid;
    return {
      body: {
        data: {
          summary: `${STAND_IN_NOTE} (${body.language ?? 'english'}): the recording begins "${firstWords(text)}"`,
          action_items: [`Follow up on "${firstWords(text, 6)}" (${STAND_IN_NOTE.toLowerCase()})`],
        },
      },
    };
  });

  router.add('POST', '/api/agent/generate-action-items', ({ req, body }) => {
    if (!sessionUser(ctx, req)) return unauthorized;
    const text = transcript(body);
    if (!text) return invalid;
    return { body: { data: { action_items: [`Follow up on "${firstWords(text, 6)}" (${STAND_IN_NOTE.toLowerCase()})`] } } };
  });
}
