// The log-out confirmation from each screen that opens it: Home's profile menu and Settings.
import { QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { queryClient } from '../lib/queryClient';
import { HomeScreen } from '../library';
import { memorySettingsFile } from '../testing/serverFakes';
import { SettingsScreen } from '../settings';
import { installFakeApi } from '../testing/fakeApi';
import { installShellDouble, type ShellDouble } from '../shell/double';
import { useAuthStore } from '../server/authStore';
import { memoryVault, type MemoryVault } from '../testing/memoryVault';

const openers = [
  {
    name: 'Home',
    path: '/',
    element: <HomeScreen />,
    open() {
      fireEvent.click(screen.getByRole('button', { name: 'Profile' }));
      fireEvent.click(within(screen.getByRole('menu', { name: 'Profile' })).getByRole('menuitem', { name: 'Logout' }));
    },
  },
  {
    name: 'Settings',
    path: '/settings',
    element: <SettingsScreen />,
    open() {
      fireEvent.click(screen.getByRole('button', { name: /Log Out/ }));
    },
  },
];

// Whole screens render here while the suite runs in parallel: allow for a busy machine.
describe.each(openers)('log-out from $name', { timeout: 20_000 }, (opener) => {
  let double: ShellDouble;
  let vault: MemoryVault;
  let warn: ReturnType<typeof vi.spyOn>;
  const removers: Array<() => void> = [];

  beforeEach(async () => {
    double = installShellDouble({ label: 'main' });
    memorySettingsFile();
    vault = memoryVault();
    installFakeApi(); // every request is answered 404: the screens' own loads only warn
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    queryClient.clear();
    await useAuthStore.getState().login('tok-1', { id: 7, name: 'Ann', email: 'ann@example.com', tandc: true });
  });
  afterEach(() => {
    cleanup();
    removers.splice(0).forEach((remove) => remove());
    double.restore();
    vi.restoreAllMocks();
  });

  function show() {
    const router = createMemoryRouter(
      [
        { path: opener.path, element: opener.element },
        { path: '/login', element: <p>login screen</p> },
      ],
      { initialEntries: [opener.path] },
    );
    render(
      <QueryClientProvider client={queryClient}>
        <RouterProvider router={router} />
      </QueryClientProvider>,
    );
    return router;
  }
  const dialog = () => screen.getByRole('alertdialog', { name: 'Log Out' });

  it('Cancel keeps the session; "Log Out" ends it and leads to the sign-in screen', async () => {
    const router = show();
    opener.open();
    expect(dialog().textContent).toContain('Are you sure you want to log out?');
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(useAuthStore.getState().token).toBe('tok-1');

    opener.open();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Log Out' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    await waitFor(() => expect(router.state.location.pathname).toBe('/login'));
    expect(useAuthStore.getState().token).toBeNull();
    expect(vault.token).toBeNull();
  });

  it('a log-out that fails is logged, not left unhandled, and still leads to the sign-in screen', async () => {
    removers.push(
      useAuthStore.getState().addLogoutListener(() => {
        throw new Error('a listener broke');
      }),
    );
    const router = show();
    opener.open();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Log Out' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/login'));
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('log-out failed'), 'a listener broke');
    expect(useAuthStore.getState().token).toBeNull();
  });
});
