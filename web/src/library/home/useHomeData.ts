// What Home loads when it opens: a fresh user record, the count of pending action items while
// signed in, and the month's figures.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';

import { countActionItems } from '../../server/actionItems';
import { useAuthStore } from '../../server/authStore';
import { describeError } from '../../server/errors';
import { getStats } from '../../server/recordingsApi';

export function useHomeData(signedIn: boolean) {
  const [pendingCount, setPendingCount] = useState<number | null>(null);

  useEffect(() => {
    useAuthStore
      .getState()
      .refreshUser()
      .catch((err) => console.warn('[home] refreshing the user failed:', describeError(err)));
  }, []);

  useEffect(() => {
    if (!signedIn) {
      setPendingCount(null);
      return;
    }
    let live = true;
    countActionItems('pending')
      .then((n) => live && setPendingCount(n))
      .catch((err) => console.warn('[home] failed to load pending action items:', describeError(err)));
    return () => {
      live = false;
    };
  }, [signedIn]);

  const stats = useQuery({ queryKey: ['stats'], queryFn: getStats });
  const monthly = stats.isPending ? '' : String(stats.data?.monthly_recordings_count ?? 0);
  const minutes = Math.round(stats.data?.recording_time ?? 0) || 0;
  return { pendingCount, monthly, minutes };
}
