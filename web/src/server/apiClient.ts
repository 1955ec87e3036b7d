// The JSON client of the product's REST API and its rules: the bearer token on every request to
// the API (and nowhere else), the envelope, and what a 401 or a storage-full answer starts. What
// those start (the sign-out, the alert) belongs to the features: the frame registers it here.
import axios, { AxiosHeaders, type InternalAxiosRequestConfig } from 'axios';

import { pageConfig } from '../shell';
import { isStorageFullError, storageFullContactLink } from './errors';

/** Default time-out of a JSON call; a call may set its own. */
export const DEFAULT_TIMEOUT_MS = 60_000;
/** For the calls that make the server think for a long time (summaries, translation, chat). */
export const LONG_TIMEOUT_MS = 180_000;

// ---- the session's token ----

// Kept current by the session store (authStore.ts), which reads the user's record through this
// client and so is imported by it, not the other way round. Null while signed out.
let sessionBearer: string | null = null;

/** The session store's token, whenever it changes. */
export function setSessionBearer(token: string | null): void {
  sessionBearer = token;
}

// ---- what failures start ----

let unauthorized: () => void = () => {};
let storageFull: (contactLink?: string) => void = () => {};

/** The sign-out that every 401 answer starts (not awaited). */
export function registerUnauthorizedHandler(handler: () => void): void {
  unauthorized = handler;
}

/** The storage-full alert, given the answer's contact link when it has one. */
export function registerStorageFullHandler(handler: (contactLink?: string) => void): void {
  storageFull = handler;
}

declare module 'axios' {
  interface AxiosRequestConfig {
    /** The session token this request carries in place of the signed-in one (a parked save
     *  finishes with the token of the session that began it); null sends none. */
    bearer?: string | null;
  }
}

export const apiClient = axios.create({ timeout: DEFAULT_TIMEOUT_MS });

/**
 * Asks a tunnelling service to skip its warning page, which only stands between the app and a
 * development server reached through such a tunnel: development and test builds send it, a
 * release build never does.
 */
export const TUNNEL_HEADER = 'ngrok-skip-browser-warning';

function wantsTunnelHeader(): boolean {
  const config = pageConfig();
  return config.devBuild === true || config.testHooks === true;
}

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

// The token each request went out with, to tell on a 401 whether the session that was refused
// is still the signed-in one.
const sentWith = new WeakMap<object, string | null>();

apiClient.interceptors.request.use((config) => {
  // Read per request: the build's address (tests point it at the stand-in) and the current token.
  config.baseURL = apiBaseUrl();
  const headers = AxiosHeaders.from(config.headers);
  headers.delete('Authorization');
  const token = config.bearer === undefined ? sessionBearer : config.bearer;
  // Out of the config, which a caught failure carries into logs.
  delete config.bearer;
  if (token && isApiUrl(requestUrl(config))) headers.set('Authorization', `Bearer ${token}`);
  if (wantsTunnelHeader()) headers.set(TUNNEL_HEADER, 'true');
  else headers.delete(TUNNEL_HEADER);
  config.headers = headers;
  sentWith.set(config, token ?? null);
  return config;
});

apiClient.interceptors.response.use(undefined, (error: unknown) => {
  if (axios.isAxiosError(error)) {
    // The failure may be logged by whoever catches it: it must not carry the token.
    const headers = error.config?.headers;
    if (headers && typeof (headers as AxiosHeaders).delete === 'function') (headers as AxiosHeaders).delete('Authorization');
    const status = error.response?.status;
    // A 401 ends the session that was refused; a request made with an earlier session's token
    // (a parked save finishing after another user signed in) must not sign the new user out.
    const sent = error.config ? sentWith.get(error.config) : undefined;
    if (status === 401 && (sent === undefined || sent === sessionBearer)) unauthorized();
    handleStorageFullResponse(status, error.response?.data);
  }
  return Promise.reject(error);
});

/** The config that makes a request carry `token` instead of the signed-in session's. */
export function withToken(token: string | undefined): { bearer?: string } {
  return token === undefined ? {} : { bearer: token };
}

// ---- the envelope ----

export function unwrapData<T = unknown>(value: unknown): T {
  if (value !== null && typeof value === 'object' && 'data' in value) return (value as { data: T }).data;
  return value as T;
}

// ---- storage full ----

/** Runs the storage-full handler when the answer says so; also called by the multipart uploads. */
export function handleStorageFullResponse(status: number | undefined, body: unknown): void {
  if (!isStorageFullError(status, body)) return;
  console.warn('[API] 402: the ZudavUruza storage is full');
  storageFull(storageFullContactLink(body));
}
