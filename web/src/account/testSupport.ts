// In-memory stand-ins for the settings file and the keyring, for the account area's tests.
import { setSettingsFileLoader, type KeyValueFile } from './settingsStore';
import { setTokenVault, type TokenVault } from './tokenVault';

export interface MemoryFile extends KeyValueFile {
  data: Map<string, unknown>;
  failNext: Partial<Record<'get' | 'set' | 'delete', Error>>;
}

export function memorySettingsFile(initial: Record<string, unknown> = {}): MemoryFile {
  const data = new Map(Object.entries(initial));
  const file: MemoryFile = {
    data,
    failNext: {},
    async get<T>(key: string) {
      takeFailure('get');
      return data.get(key) as T | undefined;
    },
    async set(key, value) {
      takeFailure('set');
      data.set(key, structuredClone(value));
    },
    async delete(key) {
      takeFailure('delete');
      return data.delete(key);
    },
  };
  function takeFailure(op: 'get' | 'set' | 'delete') {
    const err = file.failNext[op];
    if (err) {
      delete file.failNext[op];
      throw err;
    }
  }
  setSettingsFileLoader(async () => file);
  return file;
}

export interface MemoryVault extends TokenVault {
  token: string | null;
  failing: Partial<Record<'get' | 'set' | 'delete', boolean>>;
}

export function memoryVault(token: string | null = null): MemoryVault {
  const vault: MemoryVault = {
    token,
    failing: {},
    async get() {
      if (vault.failing.get) throw new Error('keyring unavailable');
      return vault.token;
    },
    async set(t) {
      if (vault.failing.set) throw new Error('keyring unavailable');
      vault.token = t;
    },
    async delete() {
      if (vault.failing.delete) throw new Error('keyring locked');
      vault.token = null;
    },
  };
  setTokenVault(vault);
  return vault;
}
