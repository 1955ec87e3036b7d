// The claims in the session token's middle part (base64url JSON). Only the role tests read them.
export interface TokenClaims {
  isAdmin?: unknown;
  organizationId?: unknown;
  [claim: string]: unknown;
}

export function decodeTokenClaims(token: string | null | undefined): TokenClaims | null {
  if (!token) return null;
  const middle = token.split('.')[1];
  if (!middle) return null;
  try {
    let b64 = middle.replace(/-/g, '+').replace(/_/g, '/');
    while (b64.length % 4 !== 0) b64 += '=';
    const bin = atob(b64);
    const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0));
    const claims: unknown = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    return claims !== null && typeof claims === 'object' && !Array.isArray(claims) ? (claims as TokenClaims) : null;
  } catch {
    return null;
  }
}
