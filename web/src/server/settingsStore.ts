// The user's settings: the key-value file "quorbel-desktop.json" (saved automatically after every
// change), read and written by several features. The session token never goes here; it lives in
// the system keyring (tokenVault.ts).
import { Store } from '../shell';

export const SETTINGS_FILE = 'quorbel-desktop.json';

/** What the settings store needs of the key-value file once it is loaded. */
export interface KeyValueFile {
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<unknown>;
}

export type KeyValueFileLoader = (path: string) => Promise<KeyValueFile>;

// The store plugin: one native copy of the file for both windows, every change saved at once.
let loader: KeyValueFileLoader = (path) => Store.load(path, { autoSave: true });
let loading: Promise<KeyValueFile> | null = null;

/** Chooses how the file is opened (the store plugin in the app, an in-memory file in tests). */
export function setSettingsFileLoader(next: KeyValueFileLoader): void {
  loader = next;
  loading = null;
}

// One shared load; a failed load is forgotten so that the next operation tries again.
function file(): Promise<KeyValueFile> {
  if (!loading) {
    const attempt = loader(SETTINGS_FILE);
    loading = attempt;
    attempt.catch(() => {
      if (loading === attempt) loading = null;
    });
  }
  return loading;
}

export const settingsStore = {
  async get<T = unknown>(key: string): Promise<T | undefined> {
    return (await file()).get<T>(key);
  },
  async set(key: string, value: unknown): Promise<void> {
    await (await file()).set(key, value);
  },
  async delete(key: string): Promise<void> {
    await (await file()).delete(key);
  },
};
