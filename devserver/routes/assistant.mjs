// The assistant's summary and action items, made up here and marked as the stand-in's own.
import { STAND_IN_NOTE } from './note.mjs';
import { sessionUser } from './account.mjs';

const unauthorized = { status: 401, body: { message: 'Not signed in', data: { error_code: 'UNAUTHORIZED' } } };

function firstWords(text, n = 12) {
  const words = String(text).split(/\s+/).filter(Boolean);
  return words.slice(0, n).join(' ') + (words.length > n ? ' …' : '');
}

// The chat's default answer shows what answers hold: a heading, a table and a link.
const defaultAnswer = () => [
  `## From the local stand-in`,
  '',
  `${STAND_IN_NOTE}. You asked: "%QUERY%"`,
  '',
  '| topic | owner |',
  '| --- | --- |',
  '| plan | Ann |',
].join('\n');

export function registerAssistantRoutes(router, ctx) {
  ctx.state.assistant ??= { answer: null, collections: new Map() };
  const chat = ctx.state.assistant;
  // {answer}: the Markdown every chat answer carries from now on (null: the default).
  ctx.admin.set('POST /__admin/chat', (body) => {
    chat.answer = typeof body?.answer === 'string' ? body.answer : null;
    return { body: { ok: true } };
  });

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

  router.add('POST', '/api/agent/create-vector-db', ({ req, body }) => {
    if (!sessionUser(ctx, req)) return unauthorized;
    if (!Array.isArray(body?.transcript_data) || body.transcript_data.length === 0) return { status: 422, body: { message: 'transcript_data is required' } };
    const name = `stand-in-${chat.collections.size + 1}`;
    chat.collections.set(name, body.transcript_data.length);
    return { body: { data: { collection_name: name } } };
  });

  // Answers plain JSON {answer}, without the envelope, as the real service does.
  router.add('POST', '/api/agent/chat', ({ req, body }) => {
    if (!sessionUser(ctx, req)) return unauthorized;
    const query = typeof body?.query === 'string' ? body.query.trim() : '';
    if (!query) return { status: 422, body: { message: 'query is required' } };
    return { body: { answer: (chat.answer ?? defaultAnswer()).replace('%QUERY%', query) } };
  });
}
