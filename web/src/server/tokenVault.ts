// The session token's one entry in the system keyring. Nothing else in the page touches it.
import { credentials } from '../shell';

export interface TokenVault {
  get(): Promise<string | null>;
  set(token: string): Promise<void>;
  delete(): Promise<void>;
}

const keyringVault: TokenVault = {
  get: () => credentials.getSessionToken(),
  set: (token) => credentials.setSessionToken(token),
  delete: async () => {
    await credentials.deleteSessionToken();
  },
};

let vault: TokenVault = keyringVault;

/** Tests hand in their own; null goes back to the keyring. */
export function setTokenVault(next: TokenVault | null): void {
  vault = next ?? keyringVault;
}

export function tokenVault(): TokenVault {
  return vault;
}
