// Key-value files (JSON) in the app's data folder, e.g. "quorbel-desktop.json". One native copy
// of each file serves every window, so windows never overwrite each other's keys. With automatic
// saving (the default) a change resolves once it is on disk, and a failed write rejects.
import { call } from './errors';

export interface StoreOptions {
  /** Write every change at once (default true). Without it, call save(). */
  autoSave?: boolean;
}

export class Store {
  private constructor(readonly path: string) {}

  /** Opens the store (a plain file name ending in ".json"), reading it on first use. */
  static async load(path: string, options: StoreOptions = {}): Promise<Store> {
    await call('plugin:store|load', { path, options: { autoSave: options.autoSave ?? true } });
    return new Store(path);
  }

  private call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return call<T>(`plugin:store|${cmd}`, { path: this.path, ...args });
  }

  /** The stored value, or undefined when the key is absent. */
  async get<T>(key: string): Promise<T | undefined> {
    const r = await this.call<{ exists: boolean; value: T }>('get', { key });
    return r.exists ? r.value : undefined;
  }

  /** Stores a JSON value (undefined is stored as null). */
  set(key: string, value: unknown): Promise<void> {
    return this.call('set', { key, value: value === undefined ? null : value });
  }

  /** Removes the key; true when it was there. */
  delete(key: string): Promise<boolean> {
    return this.call<boolean>('delete', { key });
  }

  has(key: string): Promise<boolean> {
    return this.call<boolean>('has', { key });
  }
  keys(): Promise<string[]> {
    return this.call<string[]>('keys');
  }
  values<T = unknown>(): Promise<T[]> {
    return this.call<T[]>('values');
  }
  entries<T = unknown>(): Promise<Array<[string, T]>> {
    return this.call<Array<[string, T]>>('entries');
  }
  length(): Promise<number> {
    return this.call<number>('length');
  }
  clear(): Promise<void> {
    return this.call('clear');
  }
  /** Writes what is not on disk yet. */
  save(): Promise<void> {
    return this.call('save');
  }
}

export function load(path: string, options?: StoreOptions): Promise<Store> {
  return Store.load(path, options);
}
