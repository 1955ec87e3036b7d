// The page's root: error boundary, server-data cache, hash router; the start-up work of the window.
import { QueryClientProvider } from '@tanstack/react-query';
import { useEffect } from 'react';
import { HashRouter } from 'react-router';

import { EnterpriseStorageGate } from '../account';
import { queryClient } from '../lib/queryClient';
import { currentLabel, pageConfig } from '../shell';
import { AlertHost } from '../ui/AlertHost';
import { ErrorBoundary } from './ErrorBoundary';
import { RecordingRouteGuard } from './guards';
import { AppRoutes } from './routes';
import { runStartup } from './startup';
import { CrashProbe } from './testHooks';

export function App() {
  const main = currentLabel() === 'main';
  useEffect(() => {
    runStartup(currentLabel());
  }, []);
  return (
    <ErrorBoundary>
      <QueryClientProvider client={queryClient}>
        <HashRouter>
          {pageConfig().testHooks && <CrashProbe />}
          <RecordingRouteGuard />
          {main && <EnterpriseStorageGate />}
          {main && <AlertHost />}
          <AppRoutes />
        </HashRouter>
      </QueryClientProvider>
    </ErrorBoundary>
  );
}
