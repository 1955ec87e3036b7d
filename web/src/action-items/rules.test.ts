import { describe, expect, it } from 'vitest';

import type { ActionItem } from '../server/actionItems';
import { installFakeApi } from '../testing/fakeApi';
import { apiFailure } from '../testing/serverFakes';
import { getOrganizationMembers, type OrgMember } from './directory';
import { bucketFromParam, groupActionItemsByRecording, memberDisplayName, sortMembers, submissionErrorText } from './rules';

describe('groupActionItemsByRecording', () => {
  it('groups in the order of first items; inside, by due date with absent ones last', () => {
    const items: ActionItem[] = [
      { id: 1, recording_id: 10, recording_title: '  Weekly  ', created_at: '2025-03-02T10:00:00Z', due_at: '2025-03-09' },
      { id: 2, recording_id: 'r-20', recording_title: ' ', created_at: '2025-03-05T10:00:00Z' },
      { id: 3, recording_id: 10, created_at: '2025-03-01T09:00:00Z' },
      { id: 4, recording_id: 10, created_at: '2025-03-03T09:00:00Z', due_at: '2025-03-08T10:00:00Z' },
      { id: 5, recording_title: 'Loose' },
      { id: 6, recording_id: 'r-20', due_at: 'garbage' },
      { id: 7, recording_id: 10, due_at: '2025-03-09' },
    ];
    const groups = groupActionItemsByRecording(items);
    expect(groups.map((g) => [g.recordingId, g.title, g.createdAt, g.items.map((i) => i.id)])).toEqual([
      ['10', 'Weekly', '2025-03-01T09:00:00Z', [4, 1, 7, 3]],
      ['r-20', 'Untitled recording', '2025-03-05T10:00:00Z', [2, 6]],
      ['unknown-5', 'Loose', null, [5]],
    ]);
  });
});

describe('members', () => {
  it('display names: the name, else the e-mail before "@", else "Unnamed user"', () => {
    const cases: Array<[Partial<OrgMember>, string]> = [
      [{ name: '  Ana Ruiz ', email: 'ana@x.org' }, 'Ana Ruiz'],
      [{ name: '   ', email: ' bo.li@x.org ' }, 'bo.li'],
      [{ email: 'c@d@x.org' }, 'c'],
      [{ name: '', email: '' }, 'Unnamed user'],
      [{}, 'Unnamed user'],
    ];
    for (const [m, name] of cases) expect(memberDisplayName({ id: 1, ...m })).toBe(name);
  });

  it('sort by display name ignoring case and accents', () => {
    const members: OrgMember[] = [{ id: 1, name: 'zoe' }, { id: 2, name: 'Émile' }, { id: 3, email: 'bob@x.org' }, { id: 4, name: 'Eli' }, { id: 5, name: 'Anna' }];
    for (const locale of [undefined, 'en-GB', 'en-US-u-va-posix']) expect(sortMembers(members, locale).map((m) => m.id), locale).toEqual([5, 3, 4, 2, 1]);
  });

  it('the directory keeps accepted members in order and the creation time; success false gives none', async () => {
    const api = installFakeApi();
    const members = [{ id: 3, name: 'C' }, {}, null, { id: 0, name: 'zero' }, { id: 4, name: 'Invited', invitation_id: 9 }, { id: 'u1', email: 'a@x' }];
    api.on('GET /enterprise/members', { status: 200, data: { data: { success: true, members, organization_created_at: '2024-05-10T22:30:00Z' } } });
    expect(await getOrganizationMembers()).toEqual({ members: [{ id: 3, name: 'C' }, { id: 'u1', email: 'a@x' }], organizationCreatedAt: '2024-05-10T22:30:00Z' });
    api.on('GET /enterprise/members', { status: 200, data: { success: false, members, organization_created_at: '2024-05-10' } });
    expect(await getOrganizationMembers()).toEqual({ members: [], organizationCreatedAt: null });
    api.on('GET /enterprise/members', { status: 200, data: { data: { members: 'nope', organization_created_at: '' } } });
    expect(await getOrganizationMembers()).toEqual({ members: [], organizationCreatedAt: null });
    api.on('GET /enterprise/members', { status: 500, data: { message: 'down' } });
    await expect(getOrganizationMembers()).rejects.toThrow();
  });
});

describe('small rules', () => {
  it('a bucket parameter counts only when it names a bucket exactly', () => {
    const cases: Array<[string | null, string | null]> = [['overdue', 'overdue'], ['completed', 'completed'], ['Overdue', null], ['done', null], ['', null], [null, null]];
    for (const [param, bucket] of cases) expect(bucketFromParam(param)).toBe(bucket);
  });

  it("a submission's error: the first failure's server text, else the count of failures", () => {
    expect(submissionErrorText([])).toBeNull();
    expect(submissionErrorText([apiFailure(409, { message: 'Item is locked' }), apiFailure(500, { message: 'other' })])).toBe('Item is locked');
    expect(submissionErrorText([apiFailure(500, {}, ''), apiFailure(500, {}, '')])).toBe('2 item(s) could not be updated.');
  });
});
