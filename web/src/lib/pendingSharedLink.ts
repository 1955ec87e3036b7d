// A shared-recording token that arrived by link before anybody was signed in: the deep-link
// handler keeps it here, and the sign-in screen opens the shared recording once signed in.
let pendingSharedToken: string | null = null;

export function setPendingSharedToken(token: string | null): void {
  pendingSharedToken = token;
}

/** The pending token, left in place. */
export function peekPendingSharedToken(): string | null {
  return pendingSharedToken;
}

/** The shared-recording token that arrived before sign-in; taking it clears it. */
export function takePendingSharedToken(): string | null {
  const token = pendingSharedToken;
  pendingSharedToken = null;
  return token;
}
