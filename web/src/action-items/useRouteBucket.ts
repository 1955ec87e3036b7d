// The board's shown bucket: the route's `bucket` when it names one, else Pending; a later valid
// bucket in the route (a link while the board is shown) switches the tab.
import { useState } from 'react';
import { useSearchParams } from 'react-router';

import type { ActionItemBucket } from '../server/actionItems';
import { bucketFromParam } from './rules';

export function useRouteBucket() {
  const [params] = useSearchParams();
  const paramBucket = bucketFromParam(params.get('bucket'));
  const [bucket, setBucket] = useState<ActionItemBucket>(paramBucket ?? 'pending');
  const [seenParam, setSeenParam] = useState(paramBucket);
  if (paramBucket !== seenParam) {
    setSeenParam(paramBucket);
    if (paramBucket) setBucket(paramBucket);
  }
  return [bucket, setBucket] as const;
}
