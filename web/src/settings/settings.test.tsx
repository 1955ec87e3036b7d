import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryRouter, RouterProvider } from 'react-router';

import { useAuthStore } from '../server/authStore';
import { useStoragePreferenceStore } from '../server/storagePreference';
import type { UserRecord } from '../server/types';
import { installShellDouble, type ShellDouble } from '../shell/double';
import { installFakeApi, type FakeApi } from '../testing/fakeApi';
import { memoryVault } from '../testing/memoryVault';
import { memorySettingsFile, type MemoryFile } from '../testing/serverFakes';
import { accountCardView } from './accountCard';
import { SettingsScreen } from './SettingsScreen';
import { CENTRE_SETTLE_MS } from './useCentreOnEntry';

describe('account card', () => {
  it.each([
    ['name and e-mail', { name: 'ann lee', email: 'ann@example.com' }, { title: 'ann lee', subtitle: 'ann@example.com', initial: 'A' }],
    ['e-mail only: the e-mail as title, no second line', { name: '', email: 'bo@example.com' }, { title: 'bo@example.com', subtitle: null, initial: 'B' }],
    ['name only: its first letter', { name: 'cy' }, { title: 'cy', subtitle: null, initial: 'C' }],
    ['neither', {}, { title: 'Account', subtitle: null, initial: 'U' }],
  ])('%s', (_, user, expected) => {
    expect(accountCardView(user as UserRecord)).toMatchObject(expected);
  });
});

describe('SettingsScreen', () => {
  let api: FakeApi;
  let double: ShellDouble;
  let file: MemoryFile;
  let warn: { mock: { calls: unknown[][] } };
  let scrolled: Element[];

  beforeEach(async () => {
    double = installShellDouble({ label: 'main', config: { devBuild: false } });
    double.handle('plugin:app|version', () => '1.0.2');
    file = memorySettingsFile();
    memoryVault();
    api = installFakeApi();
    api.on('GET /enterprise/recording/policy', { status: 200, data: { data: { must_use_cloud: false, mobile_provider: null } } });
    api.on('GET /auth/google/status', { status: 200, data: { data: { connected: false } } });
    api.on('GET /auth/onedrive/status', { status: 200, data: { data: { connected: false } } });
    api.on('GET /auth/google/authorize', { status: 200, data: { data: { authorization_url: 'https://accounts.example/o?grant=g-secret' } } });
    api.on('GET /auth/onedrive/authorize', { status: 200, data: { data: { authorization_url: 'https://login.example/o?grant=o-secret' } } });
    api.on('DELETE /auth/google/disconnect', { status: 200 });
    api.on('DELETE /auth/onedrive/disconnect', { status: 200 });
    await useAuthStore.getState().login('tok-123', { id: 7, name: 'Ann', email: 'ann@example.com' });
    useStoragePreferenceStore.setState({ preference: 'local', chosen: false, hydrated: true });
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    scrolled = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
  });
  afterEach(() => {
    cleanup();
    double.restore();
    vi.useRealTimers();
  });

  function open(path = '/settings') {
    const router = createMemoryRouter(
      [
        { path: '/settings', element: <SettingsScreen /> },
        { path: '/login', element: <p>login</p> },
        { path: '/about', element: <p>about</p> },
      ],
      { initialEntries: [path] },
    );
    const view = render(<RouterProvider router={router} />);
    return { router, unmount: view.unmount };
  }
  const subtitle = () => screen.getByTestId('storage-subtitle').textContent;
  const row = (title: string) => screen.getAllByTestId('storage-row').find((r) => within(r).queryByText(title))!;
  const unfold = () => fireEvent.click(screen.getByRole('button', { name: /^(Storage Location|Organization Storage)$/ }));
  const opened = () => double.system.opened;
  const settled = () => waitFor(() => expect(api.calls('GET /auth/google/status')).toBeGreaterThan(0));

  it('only "true" opens the section, scrolled to the centre 300 ms after entry; leaving first cancels the scroll', async () => {
    vi.useFakeTimers();
    open('/settings?openStorageDropdown=true');
    expect(screen.getByTestId('storage-rows')).toBeTruthy();
    act(() => vi.advanceTimersByTime(299));
    expect(scrolled).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    expect(scrolled.map((e) => e.id)).toEqual(['organization-storage-section']);
    cleanup();

    scrolled = [];
    const { unmount } = open('/settings?openStorageDropdown=true');
    unmount();
    act(() => vi.advanceTimersByTime(1000));
    expect(scrolled).toEqual([]);

    open('/settings?openStorageDropdown=1');
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByTestId('storage-rows')).toBeNull();
    expect(scrolled).toEqual([]);
  });

  it('the section stays centred while its content arrives, until the user scrolls or the moment has passed', async () => {
    vi.useFakeTimers();
    const resized: Array<() => void> = [];
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(private readonly report: () => void) {}
        observe() {
          resized.push(this.report);
          this.report(); // as a real observer does, with the size it starts with
        }
        disconnect() {
          resized.length = 0;
        }
      },
    );
    try {
      const resize = () => act(() => resized.forEach((report) => report()));
      open('/settings?openStorageDropdown=true');
      act(() => vi.advanceTimersByTime(300));
      expect(scrolled).toHaveLength(1);
      resize(); // the drives' statuses or the folder card came
      expect(scrolled).toHaveLength(2);
      fireEvent.wheel(window);
      resize();
      expect(scrolled).toHaveLength(2);
      cleanup();

      scrolled = [];
      open('/settings?openStorageDropdown=true');
      act(() => vi.advanceTimersByTime(300 + CENTRE_SETTLE_MS));
      resize();
      expect(scrolled).toHaveLength(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('a linked drive becomes the preference without the browser; an unlinked one opens its page and changes nothing', async () => {
    api.on('GET /auth/google/status', { status: 200, data: { data: { connected: true } } });
    open();
    unfold();
    await waitFor(() => expect(within(row('Google Drive')).getByText('Connected')).toBeTruthy());
    expect(subtitle()).toBe('Default : Local Device');

    fireEvent.click(within(row('Google Drive')).getByText('Google Drive'));
    await waitFor(() => expect(subtitle()).toBe('Default : Google Drive'));
    expect(file.data.get('storagePreference')).toBe('drive');
    expect(opened()).toEqual([]);
    expect(row('Google Drive').dataset.highlighted).toBe('true');

    let answer!: () => void;
    api.on('GET /auth/onedrive/authorize', () => new Promise((r) => (answer = () => r({ status: 200, data: { authorization_url: 'https://login.example/o?grant=o-secret' } }))));
    fireEvent.click(within(row('OneDrive')).getByText('OneDrive'));
    await waitFor(() => expect(within(row('OneDrive')).getByText('Connecting…')).toBeTruthy());
    expect(within(row('OneDrive')).getByRole('progressbar')).toBeTruthy();
    answer();
    await waitFor(() => expect(opened()).toEqual(['https://login.example/o?grant=o-secret']));
    await waitFor(() => expect(within(row('OneDrive')).getByText('Not Connected')).toBeTruthy());
    expect(subtitle()).toBe('Default : Google Drive');
    expect(file.data.get('storagePreference')).toBe('drive');
  });

  it.each(['http://accounts.example/o?grant=g-secret', 'javascript:alert(1)', 'http://127.0.0.1:9/consent'])(
    'an authorisation address %s is not opened, and is not logged',
    async (url) => {
      api.on('GET /auth/google/authorize', { status: 200, data: { data: { authorization_url: url } } });
      open('/settings?openStorageDropdown=true');
      await settled();
      fireEvent.click(within(row('Google Drive')).getByText('Google Drive'));
      await waitFor(() => expect(warn.mock.calls.some((c) => String(c[0]).startsWith('[settings] failed to start drive connect:'))).toBe(true));
      expect(opened()).toEqual([]);
      expect(JSON.stringify(warn.mock.calls)).not.toContain(url);
      expect(within(row('Google Drive')).queryByRole('progressbar')).toBeNull();
    },
  );

  it('unlinking the preferred OneDrive falls back to this device; unlinking Google Drive leaves the preference', async () => {
    await useStoragePreferenceStore.getState().setPreference('onedrive');
    let linked = true;
    api.on('GET /auth/onedrive/status', () => ({ status: 200, data: { data: { connected: linked } } }));
    api.on('DELETE /auth/onedrive/disconnect', () => ((linked = false), { status: 200 }));
    api.on('GET /auth/google/status', { status: 200, data: { data: { connected: true } } });
    open('/settings?openStorageDropdown=true');
    await waitFor(() => expect(within(row('OneDrive')).getByText('Connected')).toBeTruthy());
    expect(subtitle()).toBe('Default : OneDrive');

    fireEvent.click(screen.getByRole('button', { name: 'Disconnect OneDrive' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Disconnect OneDrive?' });
    expect(dialog.textContent).toContain('This will remove your OneDrive integration.');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Disconnect' }));
    await waitFor(() => expect(subtitle()).toBe('Default : Local Device'));
    expect(within(row('OneDrive')).getByText('Not Connected')).toBeTruthy();
    expect(file.data.get('storagePreference')).toBe('local');

    fireEvent.click(screen.getByRole('button', { name: 'Disconnect Google Drive' }));
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Disconnect' }));
    await waitFor(() => expect(api.calls('DELETE /auth/google/disconnect')).toBe(1));
    expect(file.data.get('storagePreference')).toBe('local');
  });

  it('failed status reads leave a usable section with "Not Connected", logged without the token', async () => {
    api.on('GET /enterprise/recording/policy', 'refuse');
    api.on('GET /auth/google/status', { status: 502, data: '<html>Bad Gateway</html>' });
    open('/settings?openStorageDropdown=true');
    await waitFor(() => expect(warn.mock.calls.some((c) => c[0] === '[settings] storage status failed (non-fatal):')).toBe(true));
    expect(screen.getAllByTestId('storage-row').map((r) => r.textContent)).toEqual([
      'Google DriveNot Connected',
      'OneDriveNot Connected',
      'Local DeviceSave to this device',
    ]);
    fireEvent.click(within(row('Local Device')).getByText('Local Device'));
    await waitFor(() => expect(file.data.get('storagePreference')).toBe('local'));
    expect(JSON.stringify(warn.mock.calls)).not.toMatch(/tok-123|Bearer/);
  });

  it('the organisation view reads its status on entry and on every unfold; the individual view on entry only', async () => {
    open();
    await settled();
    unfold();
    unfold();
    unfold();
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(api.calls('GET /auth/google/status')).toBe(1);

    api.on('GET /enterprise/cloud/status', { status: 200, data: { data: { provider: 'onedrive', connected: false, s3_connected: false, requires_own_s3: true } } });
    await act(() => useAuthStore.getState().updateUser({ organization_id: 3, role: 'enterprise_admin' }));
    await waitFor(() => expect(api.calls('GET /enterprise/cloud/status')).toBe(1));
    expect(subtitle()).toBe('Not connected');
    unfold(); // folds
    unfold();
    await waitFor(() => expect(api.calls('GET /enterprise/cloud/status')).toBe(2));
    expect(within(row('No storage connected')).getByText('Connect storage from the web dashboard')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'About organization storage' }));
    expect(screen.getByRole('button', { name: /Organization Storage/ }).getAttribute('aria-expanded')).toBe('true');
    fireEvent.click(within(screen.getByRole('note')).getByRole('button', { name: 'Enterprise Console' }));
    expect(screen.queryByRole('note')).toBeNull();
    await waitFor(() => expect(opened()).toHaveLength(1));
    expect(opened()[0]).toMatch(/\/login\?token=tok-123&next=%2Fdashboard%2Fsettings$/);
  });

  it('shows the version, leads to about, and logs out to /login', async () => {
    const { router } = open();
    await waitFor(() => expect(screen.getByTestId('app-version').textContent).toBe('Version 1.0.2'));
    fireEvent.click(screen.getByRole('button', { name: /Log Out/ }));
    fireEvent.click(within(screen.getByRole('alertdialog', { name: 'Log Out' })).getByRole('button', { name: 'Log Out' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/login'));
    expect(useAuthStore.getState().token).toBeNull();
  });
});
