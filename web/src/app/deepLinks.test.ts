import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { takePendingSharedToken } from '../lib/pendingSharedLink';
import { installShellDouble, type ShellDouble } from '../shell/double';
import {
  actionItemsRoute,
  handleActionItemsLinks,
  handleShareLinks,
  matchShareLink,
  parseActionItemsLink,
} from './deepLinks';

describe('link parsing', () => {
  it.each([
    ['vevuriviru://share/AbC123', 'AbC123'],
    ['ZIVADAZIZU://SHARE/MiXed', 'MiXed'],
    ['vevuriviru://share/a%20b?x=1', 'a%20b'],
    ['vevuriviru://share/tok#frag', 'tok'],
    ['vevuriviru://share/tok/more', 'tok'],
    ['vevuriviru://share/', null],
    ['vevuriviru://shared/abc', null],
    ['https://share/abc', null],
    ['xvevuriviru://share/abc', null],
  ])('share %s -> %s', (url, token) => {
    expect(matchShareLink(url)).toBe(token);
  });

  it.each([
    ['vevuriviru://action-items', ''],
    ['vevuriviru://action-items/', ''],
    ['Zivadazizu://Action-Items?bucket=Overdue', 'overdue'],
    ['vevuriviru://action-items?bucket=pending&x=1', 'pending'],
    ['vevuriviru://action-items/?x=1&bucket=completed#top', 'completed'],
    ['vevuriviru://action-items?bucket=later', ''],
    ['vevuriviru://action-items?bucket=%6Fverdue', ''],
    ['vevuriviru://action-items?Bucket=overdue', ''],
    ['vevuriviru://action-itemsx', null],
    ['vevuriviru://share/abc', null],
  ])('action items %s -> %s', (url, bucket) => {
    expect(parseActionItemsLink(url)).toBe(bucket);
  });

  it('routes a bucket or the plain board', () => {
    expect(actionItemsRoute('overdue')).toBe('/action-items?bucket=overdue');
    expect(actionItemsRoute('')).toBe('/action-items');
  });
});

describe('link handlers', () => {
  let double: ShellDouble;
  beforeEach(() => {
    double = installShellDouble({ label: 'main' });
    window.location.hash = '';
    takePendingSharedToken();
  });
  afterEach(() => double.restore());

  const windowCalls = () => double.calls.filter((c) => c.cmd.startsWith('plugin:window|')).map((c) => c.cmd.split('|')[1]);
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it('a share link decodes its token, keeps it pending and re-encodes it in the hash', async () => {
    handleShareLinks(['https://example.com', 'vevuriviru://share/Team%20Sync?utm=1']);
    expect(window.location.hash).toBe('#/shared/Team%20Sync');
    await settle();
    expect(windowCalls()).toEqual(['show', 'set_focus']);
    expect(takePendingSharedToken()).toBe('Team Sync');
    expect(takePendingSharedToken()).toBeNull();
  });

  it('a malformed escape ends the list without effect, even when a later link is fine', () => {
    handleShareLinks(['vevuriviru://share/bad%E0%A4', 'vevuriviru://share/good']);
    expect(window.location.hash).toBe('');
    expect(takePendingSharedToken()).toBeNull();
  });

  it('one list with both kinds triggers both handlers; the first match of each kind wins', async () => {
    const links = ['vevuriviru://action-items?bucket=overdue', 'vevuriviru://share/first', 'vevuriviru://share/second'];
    handleShareLinks(links);
    expect(takePendingSharedToken()).toBe('first');
    await settle();
    handleActionItemsLinks(links);
    expect(window.location.hash).toBe('#/action-items?bucket=overdue');
    await settle();
    // The action-items handler also unminimises; the share handler does not.
    expect(windowCalls()).toEqual(['show', 'set_focus', 'unminimize', 'show', 'set_focus']);
  });

  it('the hash is set even when the window cannot be shown', async () => {
    double.handle('plugin:window|show', () => {
      throw 'no window';
    });
    handleActionItemsLinks(['vevuriviru://action-items/']);
    expect(window.location.hash).toBe('#/action-items');
  });
});

describe('installers', () => {
  it('ask the current links once, then follow "deep-link://new-url"; a second install does nothing', async () => {
    const { startShareDeepLinks, installActionItemsDeepLink } = await import('./deepLinks');
    const double = installShellDouble({ label: 'main', deepLinks: ['zivadazizu://share/launch'] });
    startShareDeepLinks();
    installActionItemsDeepLink();
    startShareDeepLinks();
    installActionItemsDeepLink();
    await new Promise((r) => setTimeout(r, 0));
    expect(double.callsTo('plugin:deep-link|get_current')).toHaveLength(2);
    expect(window.location.hash).toBe('#/shared/launch');
    double.openUrls(['vevuriviru://action-items?bucket=completed']);
    expect(window.location.hash).toBe('#/action-items?bucket=completed');
    expect(takePendingSharedToken()).toBe('launch');
    double.restore();
  });
});
