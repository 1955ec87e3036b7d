// How the recorder controller reaches the rest of the page: session, language, the server's
// recorder endpoints, windows and notifications.
import { AppWindow, notification, pageConfig } from '../shell';
import type { RecorderDeps, StreamingToken } from './recorderDeps';

// Until the account layer is part of this build the session and the language are held here; the
// test build's hook sets them.
let session: { user: unknown; token: string | null } = { user: null, token: null };
let language = 'english';

export function setRecorderSession(next: { user: unknown; token: string | null }): void {
  session = next;
}

export function setRecorderLanguage(name: string): void {
  language = name;
}

async function api<T>(method: 'GET' | 'POST', path: string, body?: unknown): Promise<T> {
  const res = await fetch(`${pageConfig().apiBaseUrl}${path}`, {
    method,
    headers: { Authorization: `Bearer ${session.token ?? ''}`, ...(body ? { 'Content-Type': 'application/json' } : {}) },
    body: body ? JSON.stringify(body) : undefined,
    signal: AbortSignal.timeout(60_000),
  });
  const json = (await res.json().catch(() => null)) as { data?: T; message?: string } | null;
  if (!res.ok) throw new Error(json?.message ?? `HTTP ${res.status}`);
  return (json?.data ?? json) as T;
}

async function showMainWindow(): Promise<void> {
  const main = new AppWindow('main');
  await main.unminimize();
  await main.show();
  await main.setFocus();
}

export function defaultRecorderDeps(): RecorderDeps {
  return {
    session: () => session,
    needsStorageSetup: () => false,
    languageName: () => language,
    toStreamingLanguageCode: (name) => (name === 'english' ? 'en' : name === 'german' ? 'de' : 'multi'),
    streamingUrl: () => pageConfig().streamingUrl,
    getStreamingToken: () => api<StreamingToken>('GET', '/deepgram/token'),
    registerStreamingSession: async (meetingId) => {
      await api('POST', '/deepgram/session', { meeting_id: meetingId }).catch((err) =>
        console.warn('[recording] registering the streaming session failed (non-fatal):', err),
      );
    },
    reportDiscardedRecordingTime: async (seconds) => {
      await api('POST', '/database/recording-time/discarded', { duration_seconds: seconds }).catch((err) =>
        console.warn('[recording] reporting discarded time failed (non-fatal):', err),
      );
    },
    invalidateRecordings: () => {},
    showMainWindow,
    hideFloater: () => new AppWindow('floater').hide(),
    hideFloaterIfMainVisible: async () => {
      if (await new AppWindow('main').isVisible()) await new AppWindow('floater').hide();
    },
    showNotification: async (title, body) => {
      await notification.sendNotification({ title, body });
    },
    errorMessage: (err, fallback) => (err instanceof Error && err.message ? err.message : fallback),
    runSaveJob: null,
    syncPendingRecordings: () => {},
  };
}
