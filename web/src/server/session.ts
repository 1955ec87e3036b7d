// The signed-in session as the server layer sees it: the token and the user record, read at the
// moment they are needed. The account feature holds the session; the frame plugs it in here at
// start-up, so nothing below the features imports a feature. Until then nobody is signed in.
import type { UserRecord } from './types';

export interface SessionSource {
  token(): string | null;
  user(): UserRecord | null;
}

const signedOut: SessionSource = { token: () => null, user: () => null };
let source: SessionSource = signedOut;

/** Called once by the frame; null goes back to "signed out". */
export function registerSessionSource(next: SessionSource | null): void {
  source = next ?? signedOut;
}

export function sessionToken(): string | null {
  return source.token();
}

export function sessionUser(): UserRecord | null {
  return source.user();
}

/** The signed-in user's id as text and the token, taken together; null while signed out. */
export interface SessionSnapshot {
  userId: string;
  token: string;
}

export function sessionSnapshot(): SessionSnapshot | null {
  const token = source.token();
  const id = source.user()?.id;
  if (!token || id === null || id === undefined || id === '') return null;
  return { userId: String(id), token };
}
