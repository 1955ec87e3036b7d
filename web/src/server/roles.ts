// Organisation role tests over the signed-in user's record (and, where given, the session token).
import { decodeTokenClaims } from '../lib/tokenClaims';
import type { UserRecord } from './types';

function present(v: unknown): boolean {
  return v !== undefined && v !== null && v !== '';
}

/**
 * Membership as the server marks it: the record's organization_id or, for a record that lacks it,
 * the token's organizationId claim.
 */
export function isOrganizationMember(user: UserRecord | null | undefined, token?: string | null): boolean {
  if (!user) return false;
  if (present(user.organization_id)) return true;
  return token ? present(decodeTokenClaims(token)?.organizationId) : false;
}

const ADMIN_ROLES = new Set(['enterprise_admin', 'enterprise_admin_comp']);

export function isOrganizationAdmin(user: UserRecord | null | undefined, token?: string | null): boolean {
  if (!user || !isOrganizationMember(user, token)) return false;
  const role = typeof user.role === 'string' ? user.role.toLowerCase() : '';
  if (ADMIN_ROLES.has(role) || user.is_admin === true || user.is_enterprise_admin === true) return true;
  return token ? !!decodeTokenClaims(token)?.isAdmin : false;
}

export function needsStorageSetup(user: UserRecord | null | undefined, token: string | null | undefined): boolean {
  return !!user && user.storage_setup_required === true && isOrganizationAdmin(user, token);
}
