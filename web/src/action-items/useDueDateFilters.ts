// Each bucket's due-date filter. Each creation time the directory reports (the first one included)
// clamps every bucket's filter, before anything is asked with dates that the new bounds rule out.
import { useState } from 'react';

import { ACTION_ITEM_BUCKETS, type ActionItemBucket } from '../server/actionItems';
import { clampDueDateFilter, dueDateBounds, EMPTY_FILTER, type DueDateFilter } from './dates';

export type Filters = Record<ActionItemBucket, DueDateFilter>;
const EMPTY_FILTERS: Filters = { pending: EMPTY_FILTER, overdue: EMPTY_FILTER, completed: EMPTY_FILTER };

export function useDueDateFilters(directoryLoaded: boolean, organizationCreatedAt: string | null) {
  const [filters, setFilters] = useState<Filters>(EMPTY_FILTERS);
  const [clampedFor, setClampedFor] = useState<string | null | undefined>(undefined);
  if (directoryLoaded && clampedFor !== organizationCreatedAt) {
    setClampedFor(organizationCreatedAt);
    const now = new Date();
    const next = { ...filters };
    for (const b of ACTION_ITEM_BUCKETS) next[b] = clampDueDateFilter(filters[b], dueDateBounds(b, organizationCreatedAt, now));
    if (ACTION_ITEM_BUCKETS.some((b) => next[b] !== filters[b])) setFilters(next);
  }
  return [filters, setFilters] as const;
}
