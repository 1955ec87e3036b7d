import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ShellDouble } from '../shell/double';
// Loaded once up front so that the fresh loads below only re-run already transformed modules.
import './App';

let double: ShellDouble;

// Each test loads the page's modules afresh, as a new window would.
async function startWindow(label: 'main' | 'floater', hash: string) {
  vi.resetModules();
  window.location.hash = hash;
  const { installShellDouble } = await import('../shell/double');
  double = installShellDouble({ label });
  double.handle('plugin:deep-link|get_current', () => null);
  double.handle('plugin:notification|is_permission_granted', () => false);
  double.handle('plugin:notification|request_permission', () => 'granted');
  const { memorySettingsFile } = await import('../testing/serverFakes');
  const { memoryVault } = await import('../testing/memoryVault');
  memorySettingsFile();
  memoryVault();
  const { App } = await import('./App');
  render(<App />);
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  double.restore();
});

describe('start-up', { timeout: 20_000 }, () => {
  it('main: signed out lands on /login; links, notifications and the close handler are set up', async () => {
    const nativeOpen = window.open;
    await startWindow('main', '');
    expect(await screen.findByPlaceholderText('Enter your email', {}, { timeout: 15_000 })).toBeTruthy();
    expect(window.location.hash).toBe('#/login');
    expect(double.callsTo('plugin:deep-link|get_current')).toHaveLength(2);
    expect(double.callsTo('plugin:notification|request_permission')).toHaveLength(1);
    const events = double.callsTo('plugin:event|listen').map((c) => (c.args as { event: string }).event);
    expect(events).toEqual(expect.arrayContaining(['deep-link://new-url', 'window://close-requested']));
    expect(window.open).not.toBe(nativeOpen);
  });

  it('floater: only its widget route and the state mirror, no installers of the main window', async () => {
    await startWindow('floater', '#/floater');
    expect(await screen.findByTestId('floater', {}, { timeout: 15_000 })).toBeTruthy();
    expect(window.location.hash).toBe('#/floater');
    expect(double.callsTo('plugin:deep-link|get_current')).toHaveLength(0);
    expect(double.callsTo('plugin:notification|is_permission_granted')).toHaveLength(0);
    expect(double.callsTo('plugin:event|listen').map((c) => (c.args as { event: string }).event)).toEqual(['recording://state']);
  });

  it('a route that matches nothing shows no screen and no error', async () => {
    await startWindow('main', '#/no-such-screen');
    await new Promise((r) => setTimeout(r, 20));
    expect(window.location.hash).toBe('#/no-such-screen');
    expect(screen.queryByText('Something went wrong')).toBeNull();
    expect(screen.queryByTestId('placeholder')).toBeNull();
  });
});
