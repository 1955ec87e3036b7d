// How the recorder controller reaches the rest of the page: session, language, the server's
// recorder endpoints, the data cache, windows and notifications.
import { goContactUs } from '../../lib/contactUs';
import { toStreamingLanguageCode } from '../../lib/languages';
import { queryClient } from '../../lib/queryClient';
import { sessionToken, sessionUser } from '../../server/authStore';
import { errorMessage } from '../../server/errors';
import { useLanguageStore } from '../../server/languageStore';
import { needsStorageSetup } from '../../server/roles';
import { getStreamingToken, registerStreamingSession, reportDiscardedRecordingTime } from '../../server/streaming';
import { app, AppWindow, notification, pageConfig } from '../../shell';
import { pushAlert } from '../../ui/alerts';
import { syncPendingRecordings } from '../saving/pendingSync';
import { discardReview, keepReview, updateReviewTranscript } from '../saving/reviewFiles';
import { runSaveJob } from '../saving/savePipeline';
import { hideFloater, hideFloaterIfMainVisible } from '../windows/windows';
import type { RecorderDeps } from './recorderDeps';

async function showMainWindow(): Promise<void> {
  const main = new AppWindow('main');
  await main.unminimize();
  await main.show();
  await main.setFocus();
}

export function defaultRecorderDeps(): RecorderDeps {
  return {
    session: () => ({ user: sessionUser(), token: sessionToken() }),
    needsStorageSetup,
    languageName: () => useLanguageStore.getState().language,
    toStreamingLanguageCode,
    streamingUrl: () => pageConfig().streamingUrl,
    getStreamingToken,
    registerStreamingSession,
    reportDiscardedRecordingTime,
    invalidateRecordings: () => {
      void queryClient.invalidateQueries({ queryKey: ['recordings'] });
      void queryClient.invalidateQueries({ queryKey: ['stats'] });
    },
    showMainWindow,
    hideFloater,
    hideFloaterIfMainVisible,
    isMainWindowAway: async () => {
      const main = new AppWindow('main');
      return !(await main.isVisible()) || (await main.isMinimized());
    },
    showAlert: (alert) => void pushAlert(alert),
    openContactUs: goContactUs,
    showNotification: async (title, body) => {
      await notification.sendNotification({ title, body });
    },
    errorMessage,
    runSaveJob,
    keepReview,
    updateReviewTranscript,
    discardReview,
    syncPendingRecordings: () => void syncPendingRecordings(),
    collectGarbage: app.collectGarbage,
    releaseMemory: app.releaseMemory,
  };
}
