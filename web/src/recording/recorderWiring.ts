// How the recorder controller reaches the rest of the page: session, language, the server's
// recorder endpoints, the data cache, windows and notifications.
import { errorMessage } from '../account/apiClient';
import { useAuthStore } from '../account/authStore';
import { useLanguageStore } from '../account/languageStore';
import { toStreamingLanguageCode } from '../account/languages';
import { needsStorageSetup } from '../account/roles';
import { getStreamingToken, registerStreamingSession, reportDiscardedRecordingTime } from '../account/streaming';
import type { UserRecord } from '../account/types';
import { queryClient } from '../app/queryClient';
import { AppWindow, notification, pageConfig } from '../shell';
import { keepUnsavedRecording } from './keepUnsaved';
import type { RecorderDeps } from './recorderDeps';

async function showMainWindow(): Promise<void> {
  const main = new AppWindow('main');
  await main.unminimize();
  await main.show();
  await main.setFocus();
}

export function defaultRecorderDeps(): RecorderDeps {
  return {
    session: () => {
      const { user, token } = useAuthStore.getState();
      return { user, token };
    },
    needsStorageSetup: (user, token) => needsStorageSetup(user as UserRecord | null, token),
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
    hideFloater: () => new AppWindow('floater').hide(),
    hideFloaterIfMainVisible: async () => {
      if (await new AppWindow('main').isVisible()) await new AppWindow('floater').hide();
    },
    showNotification: async (title, body) => {
      await notification.sendNotification({ title, body });
    },
    errorMessage,
    // The save pipeline joins here; until then a reviewed session is kept, never dropped.
    runSaveJob: null,
    keepUnsaved: keepUnsavedRecording,
    syncPendingRecordings: () => {},
  };
}
