// The session token's one entry in the system keyring. Nothing else in the page touches it.
export interface TokenVault {
  get(): Promise<string | null>;
  set(token: string): Promise<void>;
  delete(): Promise<void>;
}

let vault: TokenVault = {
  get: () => Promise.reject(new Error('the system keyring is not available')),
  set: () => Promise.reject(new Error('the system keyring is not available')),
  delete: () => Promise.reject(new Error('the system keyring is not available')),
};

export function setTokenVault(next: TokenVault): void {
  vault = next;
}

export function tokenVault(): TokenVault {
  return vault;
}
