// The session: the token (kept only in the system keyring), the signed-in user's record (kept in
// the settings file) and whether the stored session has been read. Screens use the store; code
// outside React reads the session at the moment it needs it (`sessionToken`, `sessionUser`,
// `sessionSnapshot`).
import { create } from 'zustand';

import { queryClient } from '../lib/queryClient';
import { currentLabel } from '../shell';
import { apiClient, setSessionBearer, unwrapData } from './apiClient';
import { describeError } from './errors';
import { useLanguageStore } from './languageStore';
import { settingsStore } from './settingsStore';
import { tokenVault } from './tokenVault';
import type { UserRecord } from './types';

const USER_KEY = 'user';
/** Where an earlier release kept the token; moved to the keyring at the first start. */
const LEGACY_TOKEN_KEY = 'token';

type LogoutListener = () => Promise<void> | void;

interface AuthState {
  token: string | null;
  user: UserRecord | null;
  hydrated: boolean;
  hydrate(): Promise<void>;
  login(token: string, user: UserRecord): Promise<void>;
  logout(): Promise<void>;
  refreshUser(): Promise<void>;
  updateUser(patch: Partial<UserRecord>): Promise<void>;
  setToken(token: string): Promise<void>;
  /** Appends a listener; the function returned removes it again. */
  addLogoutListener(listener: LogoutListener): () => void;
}

const logoutListeners: LogoutListener[] = [];

// Goes up at every sign-in and sign-out, so that work begun for one session is dropped when it
// ends in another.
let generation = 0;

export function sessionGeneration(): number {
  return generation;
}

async function readStoredToken(): Promise<string | null> {
  const vault = tokenVault();
  let token: string | null;
  try {
    token = await vault.get();
  } catch (err) {
    // Without a keyring nobody can be signed in; signing in then says why.
    console.warn('[auth] could not read the session from the keyring:', describeError(err));
    return null;
  }
  const legacy = await settingsStore.get<unknown>(LEGACY_TOKEN_KEY);
  if (legacy === undefined) return token || null;
  if (!token && typeof legacy === 'string' && legacy) {
    await vault.set(legacy);
    await settingsStore.delete(LEGACY_TOKEN_KEY);
    return legacy;
  }
  // The keyring already holds the session: the old copy only has to go.
  await settingsStore.delete(LEGACY_TOKEN_KEY);
  return token || null;
}

async function forgetToken(why: string): Promise<void> {
  try {
    await tokenVault().delete();
  } catch (err) {
    console.warn(`[auth] could not remove the stored session token (${why}); retried at next start:`, describeError(err));
  }
}

// Changes of the stored user run one after another, each on the record the one before left, so
// two quick updates never overwrite each other in the file.
let userWrites: Promise<unknown> = Promise.resolve();

function serialUserWrite<T>(work: () => Promise<T>): Promise<T> {
  const next = userWrites.then(work, work);
  userWrites = next.catch(() => {});
  return next;
}

/**
 * Merges `patch` into the signed-in user, in the file and then in memory, after the writes before
 * it; nothing happens when the session has changed since `startedAt`.
 */
function mergeStoredUser(startedAt: number, patch: Partial<UserRecord>): Promise<void> {
  return serialUserWrite(async () => {
    const user = useAuthStore.getState().user;
    if (generation !== startedAt || !user) return;
    const merged = { ...user, ...patch };
    await settingsStore.set(USER_KEY, merged);
    if (generation === startedAt) useAuthStore.setState({ user: merged });
  });
}

export const useAuthStore = create<AuthState>((set, get) => ({
  token: null,
  user: null,
  hydrated: false,

  async hydrate() {
    const startedAt = generation;
    const [token, storedUser] = await Promise.all([readStoredToken(), settingsStore.get<UserRecord | null>(USER_KEY)]);
    const user = storedUser && typeof storedUser === 'object' ? storedUser : null;
    let sessionToken = token;
    if (sessionToken && !user) {
      // A token without its user is what a sign-out leaves when the keyring could not delete:
      // the session ended. The main window finishes removing it.
      sessionToken = null;
      if (currentLabel() === 'main') await forgetToken('left from a sign-out');
    }
    await useLanguageStore.getState().hydrate(sessionToken ? user?.id : null);
    if (generation !== startedAt) {
      set({ hydrated: true }); // a sign-in or sign-out happened meanwhile and holds
      return;
    }
    set({ token: sessionToken, user: sessionToken ? user : null, hydrated: true });
  },

  async login(token, user) {
    const vault = tokenVault();
    const [stored, written] = await Promise.allSettled([
      vault.set(token),
      serialUserWrite(() => settingsStore.set(USER_KEY, user)),
    ]);
    if (stored.status === 'rejected' || written.status === 'rejected') {
      // Half a session is no session: undo the half that was stored.
      if (stored.status === 'fulfilled') await forgetToken('sign-in rolled back');
      if (written.status === 'fulfilled') await settingsStore.delete(USER_KEY).catch(() => {});
      throw stored.status === 'rejected' ? stored.reason : (written as PromiseRejectedResult).reason;
    }
    generation++;
    await useLanguageStore.getState().hydrate(user.id);
    set({ token, user, hydrated: true });
  },

  async logout() {
    generation++;
    const [vaultResult, userResult] = await Promise.allSettled([
      tokenVault().delete(),
      serialUserWrite(() => settingsStore.delete(USER_KEY)),
    ]);
    if (vaultResult.status === 'rejected') {
      // The user asked to leave: the session ends in memory now; the next start sees the token
      // without its user and deletes it then.
      console.warn('[auth] could not remove the session token from the keyring; retried at next start:', describeError(vaultResult.reason));
    }
    if (userResult.status === 'rejected') {
      console.warn('[auth] could not remove the stored user (non-fatal):', describeError(userResult.reason));
    }
    set({ token: null, user: null });
    queryClient.clear();
    useLanguageStore.getState().reset();
    for (const listener of [...logoutListeners]) await listener();
  },

  async refreshUser() {
    if (!get().token || !get().user) return;
    const startedAt = generation;
    try {
      const fresh = await fetchUserData();
      await mergeStoredUser(startedAt, fresh);
    } catch (err) {
      console.warn('[auth] refreshUser failed (non-fatal):', describeError(err));
    }
  },

  async updateUser(patch) {
    if (!get().user) return;
    await mergeStoredUser(generation, patch);
  },

  async setToken(token) {
    if (!get().token) return;
    await tokenVault().set(token);
    set({ token });
  },

  addLogoutListener(listener) {
    logoutListeners.push(listener);
    return () => {
      const i = logoutListeners.indexOf(listener);
      if (i >= 0) logoutListeners.splice(i, 1);
    };
  },
}));

// The API client sends the token of the moment; it cannot read this store itself, since the
// store reads the user's record through the client.
useAuthStore.subscribe((state) => setSessionBearer(state.token));

export function sessionToken(): string | null {
  return useAuthStore.getState().token;
}

export function sessionUser(): UserRecord | null {
  return useAuthStore.getState().user;
}

/** The signed-in user's id as text and the token, taken together; null while signed out. */
export interface SessionSnapshot {
  userId: string;
  token: string;
}

export function sessionSnapshot(): SessionSnapshot | null {
  const { token, user } = useAuthStore.getState();
  const id = user?.id;
  if (!token || id === null || id === undefined || id === '') return null;
  return { userId: String(id), token };
}

export interface FetchUserOptions {
  timeoutMs?: number;
}

/** The signed-in user's record from the server (wrapped in one or two envelopes). */
export async function fetchUserData({ timeoutMs }: FetchUserOptions = {}): Promise<Partial<UserRecord>> {
  const res = await apiClient.get('/table/user_data', timeoutMs ? { timeout: timeoutMs } : undefined);
  const record = unwrapData(unwrapData(res.data));
  return record && typeof record === 'object' ? (record as Partial<UserRecord>) : {};
}
