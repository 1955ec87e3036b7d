import { describe, expect, it } from 'vitest';

import { actionItemsSubtitle, avatarLetter } from './HomeScreen';
import { filterLanguages } from './LanguagePicker';
import { PLATFORM_STORAGE_INCLUDED as INCLUDED, storageCardView, type StorageFacts } from './storageCard';
import { columnScale } from './useColumnScale';

const none: StorageFacts = {
  organisation: false,
  admin: false,
  platformForced: false,
  platformIncluded: false,
  oneDrive: false,
  googleDrive: false,
  objectStorage: false,
};

describe('storage card', () => {
  it.each<[string, Partial<StorageFacts>, string, string, string | null, boolean?]>([
    ['individual, platform forced', { platformForced: true, oneDrive: true }, 'Cloud Storage', INCLUDED, null],
    ['member, platform included', { organisation: true, platformIncluded: true, oneDrive: true }, 'Organization Storage', INCLUDED, null],
    ['member, a drive linked', { organisation: true, googleDrive: true }, 'Organization Storage', 'Organization cloud storage is connected', 'View', false],
    ['member, nothing', { organisation: true }, 'Organization Storage', 'Contact your admin to configure storage', 'View', false],
    ['admin, platform included', { organisation: true, admin: true, platformIncluded: true }, 'Organization Storage', INCLUDED, null],
    ['admin, object storage', { organisation: true, admin: true, objectStorage: true }, 'Organization Storage', 'Organization cloud storage is connected', 'Manage', false],
    ['admin, nothing', { organisation: true, admin: true }, 'Connect Organization Drive', 'Connect cloud storage for your organization', 'Connect', true],
    ['individual, OneDrive', { oneDrive: true, googleDrive: true }, 'OneDrive', 'Recordings will be saved here', 'Manage', false],
    ['individual, Google Drive only', { googleDrive: true }, 'Connect Drive', 'Connect to save recordings', 'Manage', true],
    ['individual, nothing', {}, 'Connect Drive', 'Connect to save recordings', 'Connect', true],
  ])('%s', (_name, facts, title, subtitle, chip, highlighted) => {
    const view = storageCardView({ ...none, ...facts });
    expect([view.title, view.subtitle, view.chip?.label ?? null]).toEqual([title, subtitle, chip]);
    if (chip) expect(view.chip!.highlighted).toBe(highlighted);
  });
});

describe('home texts', () => {
  it('language search ignores case and matches inside names', () => {
    expect(filterLanguages('ENG')).toEqual(['english', 'bengali']);
    expect(filterLanguages('chin')).toEqual([]);
    expect(filterLanguages('').length).toBeGreaterThan(90);
  });

  it.each<[number | null, string]>([
    [null, 'Track what came out of your meetings'],
    [0, 'Nothing pending right now'],
    [3, '3 pending'],
  ])('action items subtitle for %s', (n, text) => expect(actionItemsSubtitle(n)).toBe(text));

  it('avatar letter: e-mail, else name, else U', () => {
    expect(avatarLetter({ email: 'zoe@example.com', name: 'Ann' })).toBe('Z');
    expect(avatarLetter({ email: '', name: 'ann' })).toBe('A');
    expect(avatarLetter({})).toBe('U');
    expect(avatarLetter(null)).toBe('U');
  });

  it.each([
    [500, 1000, 0.5],
    [1000, 500, 1],
    [500, 0, 1],
  ])('column scale: %d available, %d natural -> %d', (a, n, s) => expect(columnScale(a, n)).toBe(s));
});
