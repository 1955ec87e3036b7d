import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { queryClient } from '../lib/queryClient';
import { memoryVault } from '../testing/memoryVault';
import { memorySettingsFile } from '../testing/serverFakes';
import { setSettingsFileLoader, settingsStore } from './settingsStore';
import { installShellDouble, type ShellDouble } from '../shell/double';
import { useAuthStore } from './authStore';
import { useLanguageStore } from './languageStore';

let double: ShellDouble;
const removals: Array<() => void> = [];
const addListener = (l: () => void | Promise<void>) => removals.push(useAuthStore.getState().addLogoutListener(l));
beforeEach(() => {
  double = installShellDouble({ label: 'main' });
  useAuthStore.setState({ token: null, user: null, hydrated: false });
  useLanguageStore.setState({ language: 'english', userId: null, hydrated: false });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  double.restore();
  removals.splice(0).forEach((r) => r());
});

const state = () => {
  const { token, user, hydrated } = useAuthStore.getState();
  const { language, userId, hydrated: languageHydrated } = useLanguageStore.getState();
  return { token, user, hydrated, language, userId, languageHydrated };
};

describe('settingsStore', () => {
  it('loads the file once, and retries the load after a failure', async () => {
    const file = memorySettingsFile({ a: 1 });
    let calls = 0;
    setSettingsFileLoader(async (path) => {
      calls++;
      expect(path).toBe('quorbel-desktop.json');
      if (calls === 1) throw new Error('unreadable');
      return file;
    });
    await expect(settingsStore.get('a')).rejects.toThrow('unreadable');
    expect(await settingsStore.get('a')).toBe(1);
    await settingsStore.set('b', 2);
    await settingsStore.delete('a');
    expect(calls).toBe(2);
    expect(Object.fromEntries(file.data)).toEqual({ b: 2 });
  });
});

describe('hydrate', () => {
  it('with nothing stored ends signed out, hydrated, in english', async () => {
    memorySettingsFile();
    memoryVault();
    await useAuthStore.getState().hydrate();
    expect(state()).toEqual({ token: null, user: null, hydrated: true, language: 'english', userId: null, languageHydrated: true });
  });

  it('reads the token from the keyring and the user from the file, with the user language', async () => {
    memorySettingsFile({ user: { id: 0, name: 'Zero' }, 'preferredLanguage:0': 'german' });
    memoryVault('tok');
    await useAuthStore.getState().hydrate();
    expect(state()).toEqual({ token: 'tok', user: { id: 0, name: 'Zero' }, hydrated: true, language: 'german', userId: '0', languageHydrated: true });
  });

  it('moves a legacy token from the file into the keyring', async () => {
    const file = memorySettingsFile({ token: 'old', user: { id: 5 } });
    const vault = memoryVault();
    await useAuthStore.getState().hydrate();
    expect(vault.token).toBe('old');
    expect(file.data.has('token')).toBe(false);
    expect(useAuthStore.getState().token).toBe('old');
  });

  it('drops a legacy copy when the keyring already holds the session', async () => {
    const file = memorySettingsFile({ token: 'old', user: { id: 5 } });
    const vault = memoryVault('new');
    await useAuthStore.getState().hydrate();
    expect(vault.token).toBe('new');
    expect(file.data.has('token')).toBe(false);
    expect(useAuthStore.getState().token).toBe('new');
  });

  it('a keyring token without its user (a sign-out that could not delete) is removed, not used', async () => {
    memorySettingsFile();
    const vault = memoryVault('stale');
    await useAuthStore.getState().hydrate();
    expect(vault.token).toBeNull();
    expect(state().token).toBeNull();
  });

  it('without a keyring, nobody is signed in but the window still starts', async () => {
    memorySettingsFile({ user: { id: 1 } });
    const vault = memoryVault('tok');
    vault.failing.get = true;
    await useAuthStore.getState().hydrate();
    expect(state()).toMatchObject({ token: null, user: null, hydrated: true });
  });
});

describe('login and logout', () => {
  it('login stores both, logout removes both and keeps the other keys', async () => {
    const file = memorySettingsFile({ storagePreference: { kind: 'local' }, pendingRecordingSync: [] });
    const vault = memoryVault();
    await useAuthStore.getState().hydrate();
    await useLanguageStore.getState().hydrate(7);
    await useAuthStore.getState().login('tok', { id: 7, name: 'Ann' });
    await useLanguageStore.getState().setLanguage('french');
    expect(vault.token).toBe('tok');
    expect(file.data.get('user')).toEqual({ id: 7, name: 'Ann' });
    expect(JSON.stringify([...file.data])).not.toContain('tok');

    const order: string[] = [];
    addListener(async () => {
      await new Promise((r) => setTimeout(r, 5));
      order.push('upload');
    });
    addListener(() => {
      order.push('recording');
    });
    queryClient.setQueryData(['recordings'], [1]);
    await useAuthStore.getState().logout();
    expect(order).toEqual(['upload', 'recording']);
    expect(queryClient.getQueryData(['recordings'])).toBeUndefined();
    expect(vault.token).toBeNull();
    expect([...file.data.keys()].sort()).toEqual(['pendingRecordingSync', 'preferredLanguage:7', 'storagePreference']);
    expect(state()).toMatchObject({ token: null, user: null, language: 'english', userId: null });

    await useAuthStore.getState().login('tok2', { id: 7 });
    expect(useLanguageStore.getState().language).toBe('french');
  });

  it('a sign-in that cannot store the token stores nothing and stays signed out', async () => {
    const file = memorySettingsFile();
    const vault = memoryVault();
    vault.failing.set = true;
    await expect(useAuthStore.getState().login('tok', { id: 1 })).rejects.toThrow('keyring unavailable');
    expect(file.data.has('user')).toBe(false);
    expect(state().token).toBeNull();
  });

  it('a sign-in that cannot store the user takes the token back out of the keyring', async () => {
    const file = memorySettingsFile();
    file.failNext.set = new Error('disk full');
    const vault = memoryVault();
    await expect(useAuthStore.getState().login('tok', { id: 1 })).rejects.toThrow('disk full');
    expect(vault.token).toBeNull();
    expect(state().token).toBeNull();
  });

  it('a keyring that cannot delete still signs out; the next start finishes the removal', async () => {
    const file = memorySettingsFile();
    const vault = memoryVault();
    await useAuthStore.getState().login('tok', { id: 1 });
    vault.failing.delete = true;
    await useAuthStore.getState().logout();
    expect(state().token).toBeNull();
    expect(vault.token).toBe('tok');
    expect(file.data.has('user')).toBe(false);

    vault.failing.delete = false;
    useAuthStore.setState({ hydrated: false });
    await useAuthStore.getState().hydrate();
    expect(vault.token).toBeNull();
    expect(state().token).toBeNull();
  });

  it('a failing logout listener ends logout; later listeners do not run', async () => {
    memorySettingsFile();
    memoryVault();
    const later = vi.fn();
    addListener(() => {
      throw new Error('listener broke');
    });
    addListener(later);
    await expect(useAuthStore.getState().logout()).rejects.toThrow('listener broke');
    expect(later).not.toHaveBeenCalled();
  });
});

describe('user record changes', () => {
  it('refreshUser merges the answer: missing fields kept, null replaces', async () => {
    const file = memorySettingsFile();
    memoryVault();
    await useAuthStore.getState().login('tok', { id: 1, console_url: 'https://c.example', role: 'admin' });
    vi.spyOn((await import('./apiClient')).apiClient, 'get').mockResolvedValue({ data: { data: { data: { name: 'New', role: null } } } });
    await useAuthStore.getState().refreshUser();
    const expected = { id: 1, console_url: 'https://c.example', role: null, name: 'New' };
    expect(useAuthStore.getState().user).toEqual(expected);
    expect(file.data.get('user')).toEqual(expected);
  });

  it('refreshUser never throws and changes nothing on failure, or after a sign-out', async () => {
    memorySettingsFile();
    memoryVault();
    await useAuthStore.getState().login('tok', { id: 1 });
    const { apiClient } = await import('./apiClient');
    vi.spyOn(apiClient, 'get').mockRejectedValueOnce(new Error('offline'));
    await useAuthStore.getState().refreshUser();
    expect(useAuthStore.getState().user).toEqual({ id: 1 });

    let answer: (v: unknown) => void = () => {};
    vi.spyOn(apiClient, 'get').mockReturnValueOnce(new Promise((r) => (answer = r)));
    const pending = useAuthStore.getState().refreshUser();
    await useAuthStore.getState().logout();
    answer({ data: { name: 'Late' } });
    await pending;
    expect(useAuthStore.getState().user).toBeNull();
  });

  it('two quick updates both reach the file', async () => {
    const file = memorySettingsFile();
    memoryVault();
    await useAuthStore.getState().login('tok', { id: 1 });
    await Promise.all([useAuthStore.getState().updateUser({ name: 'A' }), useAuthStore.getState().updateUser({ tandc: true })]);
    expect(file.data.get('user')).toEqual({ id: 1, name: 'A', tandc: true });
    expect(useAuthStore.getState().user).toEqual({ id: 1, name: 'A', tandc: true });
  });

  it('setToken stores nothing while signed out', async () => {
    memorySettingsFile();
    const vault = memoryVault();
    await useAuthStore.getState().setToken('x');
    expect(vault.token).toBeNull();
    await useAuthStore.getState().login('a', { id: 1 });
    await useAuthStore.getState().setToken('b');
    expect([vault.token, useAuthStore.getState().token]).toEqual(['b', 'b']);
  });
});

/** Holds reads of `key` until `release` is called. */
function holdReads(file: ReturnType<typeof memorySettingsFile>, key: string) {
  let release: () => void = () => {};
  const gate = new Promise<void>((r) => (release = r));
  const get = file.get.bind(file);
  file.get = async <T,>(k: string) => {
    if (k === key) await gate;
    return get<T>(k);
  };
  return () => release();
}

describe('language store', () => {
  it('an empty id counts as no user; the legacy key goes at the first hydration and is never used', async () => {
    const file = memorySettingsFile({ preferredLanguage: 'spanish', 'preferredLanguage:3': 'tamil' });
    await useLanguageStore.getState().hydrate('');
    expect(useLanguageStore.getState()).toMatchObject({ userId: null, hydrated: true, language: 'english' });
    expect(file.data.has('preferredLanguage')).toBe(true);
    await useLanguageStore.getState().hydrate(3);
    expect(useLanguageStore.getState()).toMatchObject({ userId: '3', hydrated: true, language: 'tamil' });
    expect(file.data.has('preferredLanguage')).toBe(false);
  });

  it('a stored null reads as english', async () => {
    memorySettingsFile({ 'preferredLanguage:4': null });
    await useLanguageStore.getState().hydrate(4);
    expect(useLanguageStore.getState().language).toBe('english');
  });

  it('a read for a user who signed out meanwhile is never applied', async () => {
    const file = memorySettingsFile({ 'preferredLanguage:1': 'german' });
    const release = holdReads(file, 'preferredLanguage:1');
    const first = useLanguageStore.getState().hydrate(1);
    useLanguageStore.getState().reset();
    await useLanguageStore.getState().setLanguage('hindi');
    release();
    await first;
    expect(useLanguageStore.getState()).toMatchObject({ userId: null, language: 'hindi', hydrated: true });
    expect(console.warn).toHaveBeenCalledWith('[language] no signed-in account; language kept for this session only');
  });

  it('a read that finishes after another user signed in is dropped', async () => {
    const file = memorySettingsFile({ 'preferredLanguage:1': 'german', 'preferredLanguage:2': 'thai' });
    const release = holdReads(file, 'preferredLanguage:1');
    const first = useLanguageStore.getState().hydrate(1);
    await useLanguageStore.getState().hydrate(2);
    release();
    await first;
    expect(useLanguageStore.getState()).toMatchObject({ userId: '2', language: 'thai' });
  });

  it('a failed write keeps the choice in memory', async () => {
    const file = memorySettingsFile();
    await useLanguageStore.getState().hydrate(9);
    file.failNext.set = new Error('read-only');
    await useLanguageStore.getState().setLanguage('dutch');
    expect(useLanguageStore.getState().language).toBe('dutch');
    expect(console.error).toHaveBeenCalledWith('[language] failed to persist preferred language:', expect.any(Error));
  });
});
