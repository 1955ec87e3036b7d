// The organisation's member directory, from which an administrator picks whose board to see.
import { apiClient, unwrapData } from '../server/apiClient';

export interface OrgMember {
  /** Any JSON scalar; compared strictly and sent as text. */
  id: string | number | boolean;
  name?: unknown;
  email?: unknown;
  invitation_id?: unknown;
  [field: string]: unknown;
}

export interface OrganizationDirectory {
  members: OrgMember[];
  organizationCreatedAt: string | null;
}

function isMember(entry: unknown): entry is OrgMember {
  if (!entry || typeof entry !== 'object') return false;
  const m = entry as Record<string, unknown>;
  return !!m.id && (m.invitation_id === undefined || m.invitation_id === null);
}

/** The accepted members in the server's order (no pending invitations) and the creation time. */
export async function getOrganizationMembers(): Promise<OrganizationDirectory> {
  const res = await apiClient.get('/enterprise/members');
  const answer = (unwrapData<Record<string, unknown> | null>(res.data) ?? {}) as Record<string, unknown>;
  if (answer.success === false) return { members: [], organizationCreatedAt: null };
  const created = answer.organization_created_at;
  return {
    members: Array.isArray(answer.members) ? answer.members.filter(isMember) : [],
    organizationCreatedAt: typeof created === 'string' && created !== '' ? created : null,
  };
}
