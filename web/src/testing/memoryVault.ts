// An in-memory keyring for tests (the settings file's stand-in is serverFakes.ts).
import { setTokenVault, type TokenVault } from '../server/tokenVault';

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
