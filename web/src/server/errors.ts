// The API client's failures as data: the error body, the one rule that turns a failure into text
// for the user, the log line that never carries the token, and the storage-full test. Pure: no
// request is made and no state is kept here.
import axios, { type AxiosError } from 'axios';

export interface ApiErrorBody {
  message?: string;
  details?: string;
  data?: { error_code?: string; details?: string; contact_us_url?: string; [k: string]: unknown };
  contact_us_url?: string;
  [k: string]: unknown;
}

export function isApiFailure(err: unknown): err is AxiosError<ApiErrorBody> {
  return axios.isAxiosError(err);
}

/** The failed answer's JSON body, when it has one. */
export function errorBody(err: unknown): ApiErrorBody | undefined {
  if (!isApiFailure(err)) return undefined;
  const data = err.response?.data;
  return data !== null && typeof data === 'object' ? (data as ApiErrorBody) : undefined;
}

export function nonEmpty(v: unknown): string | undefined {
  return typeof v === 'string' && v !== '' ? v : undefined;
}

/** The text shown to the user for a failure, with the call site's fallback. */
export function errorMessage(err: unknown, fallback: string): string {
  if (isApiFailure(err)) {
    const body = errorBody(err);
    const text = nonEmpty(body?.details) ?? nonEmpty(body?.message) ?? err.message ?? '';
    if (text && /api key/i.test(text)) return fallback;
    return text || fallback;
  }
  if (err instanceof Error) return err.message;
  return fallback;
}

/**
 * As `errorMessage`, except that a server fault (an answer of 500 or above) gives the fallback:
 * such a body holds the server's own diagnostics, which say nothing to the user.
 */
export function errorMessageHidingServerFaults(err: unknown, fallback: string): string {
  if (isApiFailure(err) && (err.response?.status ?? 0) >= 500) return fallback;
  return errorMessage(err, fallback);
}

const DRIVE_NOT_CONNECTED = ['please connect your drive', 'drive not connected', 'cloud not connected'];

export function cloudErrorText(text: string): string {
  const lower = text.toLowerCase();
  return DRIVE_NOT_CONNECTED.some((p) => lower.includes(p))
    ? 'Please connect your cloud drive to access this recording.'
    : text;
}

/**
 * A failure as one log line: method, path, status and message only (no headers, no query, no
 * body), so logs never hold the session token.
 */
export function describeError(err: unknown): string {
  if (isApiFailure(err)) {
    const method = (err.config?.method ?? 'get').toUpperCase();
    let path = err.config?.url ?? '';
    try {
      path = new URL(path, 'http://x').pathname;
    } catch {
      /* keep as is */
    }
    const status = err.response?.status ?? 'no answer';
    return `${method} ${path} ${status}: ${err.message}`;
  }
  if (err instanceof Error) return err.message;
  return String(err);
}

export const STORAGE_LIMIT_REACHED = 'STORAGE_LIMIT_REACHED';

export function isStorageFullError(status: number | undefined, body: unknown): boolean {
  if (status !== 402 || body === null || typeof body !== 'object') return false;
  const data = (body as ApiErrorBody).data;
  return !!data && typeof data === 'object' && data.error_code === STORAGE_LIMIT_REACHED;
}

/** The contact link of a storage-full answer: inside `data`, else at the top level. */
export function storageFullContactLink(body: unknown): string | undefined {
  const b = body as ApiErrorBody;
  return nonEmpty(b.data?.contact_us_url) ?? nonEmpty(b.contact_us_url);
}
