// Opening the organisation's web console in the system browser, signed in with the session token.
import { openExternal } from '../../lib/external';
import { describeError } from '../../server/errors';
import { consoleLoginUrl } from '../../server/urls';

const CONSOLE_REOPEN_MS = 5_000;
let lastConsoleOpenAt = 0;

export function consoleRecentlyOpened(): boolean {
  return lastConsoleOpenAt !== 0 && Date.now() - lastConsoleOpenAt < CONSOLE_REOPEN_MS;
}

export type ConsoleOpenResult = 'opened' | 'already-open' | 'failed';

export async function openEnterpriseConsole(token: string, consoleUrl: unknown): Promise<ConsoleOpenResult> {
  if (consoleRecentlyOpened()) return 'already-open';
  lastConsoleOpenAt = Date.now();
  try {
    await openExternal(consoleLoginUrl(token, consoleUrl));
    return 'opened';
  } catch (err) {
    lastConsoleOpenAt = 0;
    console.warn('[EnterpriseStorageSetup] Could not open the Enterprise Console:', redact(describeError(err), token));
    return 'failed';
  }
}

/** Removes the token (plain or encoded) from a text that is about to be logged. */
export function redact(text: string, token: string): string {
  if (!token) return text;
  return text.split(token).join('[redacted]').split(encodeURIComponent(token)).join('[redacted]');
}
