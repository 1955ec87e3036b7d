// Action items and the organisation's member directory. An item's bucket follows from its fields:
// completed once `completed_at` is set; overdue while open and due before now (a "date_only" item
// once its day is over, by this server's calendar); pending otherwise. An item's due day, for the
// from/to filter, is the date its `due_at` text starts with. Administrators may read the items of
// members of their own organisation (`user_ids`) and complete or reopen them.
// Faults for one item: `fault({path: '/api/action-items/<id>/complete', kind})` (server.mjs).
import { accountState, sessionUser } from './account.mjs';

const unauthorized = { status: 401, body: { message: 'Not signed in', data: { error_code: 'UNAUTHORIZED' } } };
const forbidden = (message) => ({ status: 403, body: { message } });
const BUCKETS = new Set(['pending', 'overdue', 'completed']);
const DAY = /^\d{4}-\d{2}-\d{2}$/;

export function actionItemsState(ctx) {
  ctx.state.actionItems ??= { items: [], nextId: 1 };
  return ctx.state.actionItems;
}

export function organizationsState(ctx) {
  ctx.state.organizations ??= new Map();
  return ctx.state.organizations;
}

/**
 * Adds one action item owned by `email`; `fields` are the record's own (due_at, completed_at,
 * recording_id, recording_title, …). Returns the stored record (its `id` unique on this server).
 */
export function addActionItem(ctx, email, fields = {}) {
  const s = actionItemsState(ctx);
  const id = fields.id ?? s.nextId;
  s.nextId = Math.max(s.nextId, Number(id) || 0) + 1;
  const item = {
    id,
    action_item_text: `Stand-in action item ${id}`,
    due_at: null,
    deadline_specificity: null,
    completed_at: null,
    completed_late: false,
    reopened_at: null,
    reopened_by_email: null,
    recording_id: null,
    recording_title: null,
    created_at: new Date().toISOString(),
    ...fields,
    owner: email.trim().toLowerCase(),
  };
  s.items.push(item);
  return item;
}

/** An organisation's creation time and its pending invitations (shown in its directory). */
export function setOrganization(ctx, id, { created_at = null, invitations = [] } = {}) {
  organizationsState(ctx).set(String(id), { created_at, invitations });
}

const pad2 = (n) => String(n).padStart(2, '0');
const localDay = (d) => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
const dueDay = (item) => (typeof item.due_at === 'string' ? item.due_at.slice(0, 10) : null);

export function bucketOf(item, now = new Date()) {
  if (item.completed_at) return 'completed';
  const day = dueDay(item);
  if (!day) return 'pending';
  if (item.deadline_specificity === 'date_only' || DAY.test(item.due_at)) return day < localDay(now) ? 'overdue' : 'pending';
  const due = Date.parse(item.due_at);
  return Number.isFinite(due) && due < now.getTime() ? 'overdue' : 'pending';
}

const isAdmin = (user) => !!(user.is_admin || user.is_enterprise_admin || /^enterprise_admin/i.test(user.role ?? ''));
const sameOrganization = (a, b) => a.organization_id !== null && a.organization_id !== undefined && a.organization_id === b.organization_id;

/** Whether `user` may read and change the items of `owner`. */
function mayActFor(user, owner) {
  return !!owner && (owner === user || (isAdmin(user) && sameOrganization(user, owner)));
}

function publicItem({ owner: _owner, ...item }) {
  return item;
}

export function registerActionItemRoutes(router, ctx) {
  const users = () => [...accountState(ctx).users.values()];

  router.add('GET', '/api/action-items', ({ req, url }) => {
    const user = sessionUser(ctx, req);
    if (!user) return unauthorized;
    const q = url.searchParams;
    const bucket = q.get('bucket') ?? 'pending';
    if (!BUCKETS.has(bucket)) return { status: 422, body: { message: `Unknown bucket "${bucket}"` } };
    const from = q.get('from_date');
    const to = q.get('to_date');
    for (const d of [from, to]) if (d !== null && !DAY.test(d)) return { status: 422, body: { message: `Dates are YYYY-MM-DD, not "${d}"` } };
    let owners = [user];
    if (q.has('user_ids')) {
      const ids = q.get('user_ids').split(',').filter(Boolean);
      owners = ids.map((id) => users().find((u) => String(u.id) === id));
      if (ids.length === 0 || !owners.every((o) => mayActFor(user, o))) {
        return forbidden("Only an administrator of the same organization may see other users' action items");
      }
    }
    const page = Math.max(1, Number(q.get('page')) || 1);
    const limit = Math.max(1, Math.min(200, Number(q.get('limit')) || 50));
    const emails = new Set(owners.map((o) => o.email.toLowerCase()));
    const recording = q.get('recording_id');
    const now = new Date();
    const matching = actionItemsState(ctx).items.filter((i) => {
      if (!emails.has(i.owner) || bucketOf(i, now) !== bucket) return false;
      if (recording !== null && String(i.recording_id) !== recording) return false;
      const day = dueDay(i);
      if ((from || to) && !day) return false;
      return (!from || day >= from) && (!to || day <= to);
    });
    const pages = Math.ceil(matching.length / limit);
    return {
      body: {
        data: {
          items: matching.slice((page - 1) * limit, page * limit).map(publicItem),
          pagination: { current_page: page, total_pages: pages, total_items: matching.length, items_per_page: limit, has_next: page < pages },
        },
      },
    };
  });

  const change = (action) => ({ req, params, body }) => {
    const user = sessionUser(ctx, req);
    if (!user) return unauthorized;
    const item = actionItemsState(ctx).items.find((i) => String(i.id) === params.id);
    const owner = item && users().find((u) => u.email.toLowerCase() === item.owner);
    if (!item || !mayActFor(user, owner)) return { status: 404, body: { message: 'No such action item' } };
    const now = new Date();
    if (action === 'complete') {
      item.completed_late = bucketOf(item, now) === 'overdue';
      item.completed_at = now.toISOString();
      item.completion_note = typeof body?.completion_note === 'string' ? body.completion_note : '';
    } else {
      item.completed_at = null;
      item.completed_late = false;
      item.reopened_at = now.toISOString();
      item.reopened_by_email = user.email;
      item.reopen_reason = typeof body?.reopen_reason === 'string' ? body.reopen_reason : '';
    }
    return { body: { data: publicItem(item) } };
  };
  router.add('POST', '/api/action-items/:id/complete', change('complete'));
  router.add('POST', '/api/action-items/:id/reopen', change('reopen'));

  router.add('GET', '/api/enterprise/members', ({ req }) => {
    const user = sessionUser(ctx, req);
    if (!user) return unauthorized;
    if (user.organization_id === null || user.organization_id === undefined) {
      return { body: { data: { success: false, message: 'Not part of an organization', members: [] } } };
    }
    if (!isAdmin(user)) return forbidden('Only an administrator may list the members');
    const org = organizationsState(ctx).get(String(user.organization_id)) ?? { created_at: null, invitations: [] };
    const members = users()
      .filter((u) => sameOrganization(u, user) && !u.pending)
      .map((u) => ({ id: u.id, name: u.name, email: u.email, role: u.role }));
    const invitations = org.invitations.map((inv, i) => ({ id: inv.id ?? null, invitation_id: inv.invitation_id ?? `inv-${i + 1}`, email: inv.email, name: inv.name ?? null }));
    return { body: { data: { success: true, members: [...members, ...invitations], organization_created_at: org.created_at } } };
  });

  // {id, created_at, invitations}: an organisation's creation time and pending invitations.
  ctx.admin.set('POST /__admin/organization', (body) => {
    if (body?.id === undefined || body?.id === null) return { status: 422, body: { error: 'id is required' } };
    setOrganization(ctx, body.id, body);
    return { body: { ok: true } };
  });
  // {email, items: [fields]}: action items of a user with chosen fields.
  ctx.admin.set('POST /__admin/action-items', (body) => {
    const email = typeof body?.email === 'string' ? body.email : '';
    if (!email) return { status: 422, body: { error: 'email is required' } };
    return { body: { ok: true, items: (body.items ?? []).map((f) => publicItem(addActionItem(ctx, email, f))) } };
  });
}
