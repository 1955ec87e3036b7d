// The action-items list, paged per bucket, of the signed-in user's items (seeded by tests).
import { sessionUser } from './account.mjs';
import { actionItemsState } from './seed.mjs';

const unauthorized = { status: 401, body: { message: 'Not signed in', data: { error_code: 'UNAUTHORIZED' } } };
const BUCKETS = new Set(['pending', 'overdue', 'completed']);

export function registerActionItemRoutes(router, ctx) {
  router.add('GET', '/api/action-items', ({ req, url }) => {
    const user = sessionUser(ctx, req);
    if (!user) return unauthorized;
    const bucket = url.searchParams.get('bucket') ?? 'pending';
    if (!BUCKETS.has(bucket)) return { status: 422, body: { message: `Unknown bucket "${bucket}"` } };
    const page = Math.max(1, Number(url.searchParams.get('page')) || 1);
    const limit = Math.max(1, Math.min(200, Number(url.searchParams.get('limit')) || 50));
    const mine = (actionItemsState(ctx).get(user.email.toLowerCase()) ?? []).filter((i) => i.bucket === bucket);
    const pages = Math.ceil(mine.length / limit);
    return {
      body: {
        data: {
          items: mine.slice((page - 1) * limit, page * limit).map(({ bucket: _b, ...item }) => item),
          pagination: { current_page: page, total_pages: pages, total_items: mine.length, items_per_page: limit, has_next: page < pages },
        },
      },
    };
  });
}
