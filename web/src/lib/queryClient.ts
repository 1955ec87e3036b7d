// The page's one server-data cache. The library's defaults are the behaviour we want (stale at once,
// 3 retries with back-off, refetch on focus and reconnect, unused data dropped after 5 minutes).
import { QueryClient } from '@tanstack/react-query';

export const queryClient = new QueryClient();
