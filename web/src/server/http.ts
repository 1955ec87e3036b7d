// Multipart uploads and downloads go through the native side (`httpFetch`); none of apiClient's
// rules apply there, so callers add the bearer header themselves, and only for the API's origin.
import { httpFetch, MultipartForm, type HttpFetchOptions, type HttpResponse } from '../shell';
import { apiBaseUrl, isApiUrl } from './apiClient';
import { sessionToken } from './authStore';

export { httpFetch, MultipartForm };
export type { HttpFetchOptions, HttpResponse };

/** The absolute address of an API path ("/recordings/upload" -> API_BASE_URL + that). */
export function apiUrl(path: string): string {
  return `${apiBaseUrl().replace(/\/+$/, '')}/${path.replace(/^\/+/, '')}`;
}

/** {Authorization} for a URL on the API's origin while signed in (or with `token`, a session's
 *  own token that a parked save finishes with); nothing for any other URL. */
export function authHeadersFor(url: string, token: string | null = sessionToken()): Record<string, string> {
  return token && isApiUrl(url) ? { Authorization: `Bearer ${token}` } : {};
}
