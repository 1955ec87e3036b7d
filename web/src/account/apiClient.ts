// The JSON client of the product's REST API and its rules: the bearer token on every request to
// the API (and nowhere else), the envelope, sign-out on 401, the storage-full alert, and the one
// rule that turns a failure into text for the user.
import axios, { AxiosError, AxiosHeaders, type InternalAxiosRequestConfig } from 'axios';

import { pushAlert } from '../app/alerts';
import { pageConfig } from '../shell';
import { openExternal } from './external';
import { useAuthStore } from './authStore';
import { isOrganizationMember } from './roles';
import { contactPageUrl } from './urls';

/** Default time-out of a JSON call; a call may set its own. */
export const DEFAULT_TIMEOUT_MS = 60_000;
/** For the calls that make the server think for a long time (summaries, translation, chat). */
export const LONG_TIMEOUT_MS = 180_000;

export const apiClient = axios.create({
  timeout: DEFAULT_TIMEOUT_MS,
  headers: { 'ngrok-skip-browser-warning': 'true' },
});

export function apiBaseUrl(): string {
  return pageConfig().apiBaseUrl;
}

function originOf(url: string): string | null {
  try {
    return new URL(url).origin;
  } catch {
    return null;
  }
}

/** True when `url` (absolute, or relative to the API base) lies on the API's origin. */
export function isApiUrl(url: string): boolean {
  const base = apiBaseUrl();
  const apiOrigin = originOf(base);
  if (!apiOrigin) return false;
  let target: string;
  try {
    target = new URL(url, base.endsWith('/') ? base : `${base}/`).origin;
  } catch {
    return false;
  }
  return target === apiOrigin;
}

// The address axios will call: a URL it counts as absolute (scheme, or "//host") ignores the base.
function requestUrl(config: InternalAxiosRequestConfig): string {
  const url = config.url ?? '';
  const base = config.baseURL ?? '';
  if (/^([a-z][a-z\d+\-.]*:)?\/\//i.test(url) || /^[a-z][a-z\d+\-.]*:/i.test(url)) {
    try {
      return new URL(url, base).href;
    } catch {
      return url;
    }
  }
  return `${base.replace(/\/+$/, '')}/${url.replace(/^\/+/, '')}`;
}

apiClient.interceptors.request.use((config) => {
  // Read per request: the build's address (tests point it at the stand-in) and the current token.
  config.baseURL = apiBaseUrl();
  const headers = AxiosHeaders.from(config.headers);
  headers.delete('Authorization');
  const token = useAuthStore.getState().token;
  if (token && isApiUrl(requestUrl(config))) headers.set('Authorization', `Bearer ${token}`);
  config.headers = headers;
  return config;
});

apiClient.interceptors.response.use(undefined, (error: unknown) => {
  if (axios.isAxiosError(error)) {
    // The failure may be logged by whoever catches it: it must not carry the token.
    const headers = error.config?.headers;
    if (headers && typeof (headers as AxiosHeaders).delete === 'function') (headers as AxiosHeaders).delete('Authorization');
    const status = error.response?.status;
    if (status === 401) {
      void useAuthStore
        .getState()
        .logout()
        .catch((err) => console.warn('[auth] sign-out after 401 failed (non-fatal):', describeError(err)));
    }
    handleStorageFullResponse(status, error.response?.data);
  }
  return Promise.reject(error);
});

// ---- the envelope ----

export function unwrapData<T = unknown>(value: unknown): T {
  if (value !== null && typeof value === 'object' && 'data' in value) return (value as { data: T }).data;
  return value as T;
}

// ---- failures as text ----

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

function nonEmpty(v: unknown): string | undefined {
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

// ---- storage full ----

export const STORAGE_LIMIT_REACHED = 'STORAGE_LIMIT_REACHED';
const STORAGE_ALERT_INTERVAL_MS = 60_000;
let lastStorageAlertAt = 0;

export function isStorageFullError(status: number | undefined, body: unknown): boolean {
  if (status !== 402 || body === null || typeof body !== 'object') return false;
  const data = (body as ApiErrorBody).data;
  return !!data && typeof data === 'object' && data.error_code === STORAGE_LIMIT_REACHED;
}

export function handleStorageFullResponse(status: number | undefined, body: unknown): void {
  if (!isStorageFullError(status, body)) return;
  console.warn('[API] 402: the ZudavUruza storage is full');
  const b = body as ApiErrorBody;
  showStorageFullAlert(nonEmpty(b.data?.contact_us_url) ?? nonEmpty(b.contact_us_url));
}

function organisationWording(): boolean {
  const { user, token } = useAuthStore.getState();
  if (!user) return false;
  const org = user.organization_id;
  return isOrganizationMember(user, token) || (org !== undefined && org !== null && org !== '');
}

export function showStorageFullAlert(contactLink?: string): void {
  const now = Date.now();
  if (lastStorageAlertAt !== 0 && now - lastStorageAlertAt < STORAGE_ALERT_INTERVAL_MS) return;
  lastStorageAlertAt = now;
  const org = organisationWording();
  pushAlert({
    type: 'warning',
    title: 'ZudavUruza Storage Full',
    message: org
      ? 'Your organization has used all of its ZudavUruza storage. Contact us to get more space, or switch to your own storage from the Enterprise Console.'
      : "You've used all 50 GB of your ZudavUruza storage. Contact us to get more space, or switch to another storage in Settings.",
    buttons: [
      { label: 'Not Now', style: 'secondary' },
      {
        label: 'Contact Us',
        style: 'primary',
        onClick: () => {
          if (useAuthStore.getState().token) {
            goContactUs({
              feedbackType: 'inquiry',
              message: organisationWording()
                ? 'Hi, our organization has used all of its ZudavUruza storage and needs more space. Please get in touch.'
                : "Hi, I've used all 50 GB of my ZudavUruza storage and need more space. Please get in touch.",
            });
          } else {
            openExternal(contactLink ?? contactPageUrl()).catch((err) =>
              console.warn('[API] Could not open contact page:', describeError(err)),
            );
          }
        },
      },
    ],
  });
}

// ---- the contact form ----

export interface ContactOptions {
  feedbackType?: string;
  message?: string;
}

export function contactUsRoute({ feedbackType, message }: ContactOptions = {}): string {
  const query = new URLSearchParams();
  if (feedbackType) query.set('feedbackType', feedbackType);
  if (message) query.set('message', message);
  const q = query.toString();
  return q ? `/contact-us?${q}` : '/contact-us';
}

export function goContactUs(options: ContactOptions = {}): void {
  window.location.hash = contactUsRoute(options);
}
