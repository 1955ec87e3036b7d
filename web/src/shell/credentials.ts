// The session token in the system keyring: one fixed entry, shared by both windows. Without a
// keyring every call rejects with a text that says so; the token is never kept anywhere else.
import { call } from './errors';

/** The stored token, or null when none is stored. */
export function getSessionToken(): Promise<string | null> {
  return call<string | null>('plugin:credentials|get');
}

/** Stores (or replaces) the token. */
export function setSessionToken(token: string): Promise<void> {
  return call('plugin:credentials|set', { value: token });
}

/** Removes the token; true when one was stored. */
export function deleteSessionToken(): Promise<boolean> {
  return call<boolean>('plugin:credentials|delete');
}
