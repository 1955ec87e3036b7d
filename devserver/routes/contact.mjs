// Messages to the product's team from the contact form. The stand-in keeps them in memory (the
// request log holds the raw body as sent) and prints one line per message; it sends no mail.
import { sessionUser } from './account.mjs';

const TYPES = new Set(['INQUIRY', 'BUG', 'COMPLAINT', 'FEATURE']);

export function contactMessages(ctx) {
  ctx.state.contactMessages ??= [];
  return ctx.state.contactMessages;
}

export function registerContactRoutes(router, ctx) {
  router.add('POST', '/api/contact', ({ req, body }) => {
    const user = sessionUser(ctx, req);
    if (!user) return { status: 401, body: { message: 'Not signed in', data: { error_code: 'UNAUTHORIZED' } } };
    if (typeof body?.message !== 'string' || body.message.trim() === '') {
      return { status: 400, body: { message: 'A message is required.' } };
    }
    if (!TYPES.has(body.type)) return { status: 400, body: { message: `Unknown feedback type: ${String(body.type)}` } };
    contactMessages(ctx).push({ from: user.email, ...body });
    if (!ctx.quiet) ctx.print(`[stand-in] contact message (${body.type}) from ${user.email}; no mail is sent`);
    return { body: { data: { received: true, note: 'Kept by the local stand-in server; no mail is sent.' } } };
  });
}
