// The action-items endpoints shared by Home and the board.
import { apiClient, unwrapData } from './apiClient';

export const ACTION_ITEM_BUCKETS = ['pending', 'overdue', 'completed'] as const;
export type ActionItemBucket = (typeof ACTION_ITEM_BUCKETS)[number];

export interface ActionItem {
  id?: number | string;
  action_item_text?: string;
  due_at?: string;
  deadline_specificity?: string;
  completed_at?: string;
  completed_late?: boolean;
  reopened_at?: string;
  reopened_by_email?: string;
  recording_id?: number | string;
  recording_title?: string;
  created_at?: string;
  [field: string]: unknown;
}

export interface Pagination {
  current_page: number;
  total_pages: number;
  total_items: number;
  items_per_page: number;
  has_next: boolean;
}

export interface ActionItemPage {
  items: ActionItem[];
  pagination: Pagination;
  [member: string]: unknown;
}

export function nextPage(p: Pagination): number | undefined {
  return p.has_next ? p.current_page + 1 : undefined;
}

export interface ListActionItemsOptions {
  bucket: ActionItemBucket;
  page?: number;
  limit?: number;
  recordingId?: string | number;
  fromDate?: string;
  toDate?: string;
  userIds?: Array<string | number>;
}

export function actionItemsQuery({ bucket, page = 1, limit = 50, recordingId, fromDate, toDate, userIds }: ListActionItemsOptions): string {
  const q = new URLSearchParams();
  q.set('bucket', bucket);
  q.set('page', String(page));
  q.set('limit', String(limit));
  if (recordingId !== undefined && recordingId !== null && recordingId !== '') q.set('recording_id', String(recordingId));
  if (fromDate) q.set('from_date', fromDate);
  if (toDate) q.set('to_date', toDate);
  if (userIds && userIds.length > 0) q.set('user_ids', userIds.join(','));
  return q.toString();
}

export async function listActionItems(options: ListActionItemsOptions): Promise<ActionItemPage> {
  const limit = options.limit ?? 50;
  const res = await apiClient.get(`/action-items?${actionItemsQuery(options)}`);
  const answer = (unwrapData<Partial<ActionItemPage> | null>(res.data) ?? {}) as Partial<ActionItemPage>;
  return {
    ...answer,
    items: Array.isArray(answer.items) ? answer.items : [],
    pagination: answer.pagination ?? { current_page: 1, total_pages: 0, total_items: 0, items_per_page: limit, has_next: false },
  };
}

export async function countActionItems(bucket: ActionItemBucket, userIds?: Array<string | number>): Promise<number> {
  const page = await listActionItems({ bucket, limit: 1, userIds });
  return page.pagination.total_items ?? 0;
}

const itemPath = (id: string | number, action: string) => `/action-items/${encodeURIComponent(String(id))}/${action}`;

export async function completeActionItem(id: string | number, note = ''): Promise<void> {
  await apiClient.post(itemPath(id, 'complete'), { completion_note: note });
}

export async function reopenActionItem(id: string | number, reason = ''): Promise<void> {
  await apiClient.post(itemPath(id, 'reopen'), { reopen_reason: reason });
}
