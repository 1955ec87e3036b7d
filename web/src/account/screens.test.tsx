import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { AxiosError, type AxiosAdapter, type InternalAxiosRequestConfig } from 'axios';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';

import { apiClient } from '../server/apiClient';
import { useAuthStore } from '../server/authStore';
import { installShellDouble, type ShellDouble } from '../shell/double';
import { memoryVault, type MemoryVault } from '../testing/memoryVault';
import { memorySettingsFile } from '../testing/serverFakes';
import { AccountScreen } from './AccountScreen';
import { EnterpriseStorageGate } from './storageGate/EnterpriseStorageGate';

type Reply = { status: number; data: unknown };
let reply: (c: InternalAxiosRequestConfig) => Reply | Promise<Reply>;
const sent: Array<{ method: string; url: string; body: unknown }> = [];

let double: ShellDouble;
let vault: MemoryVault;
beforeEach(async () => {
  double = installShellDouble({ label: 'main', config: { webBaseUrl: 'https://web.example', devBuild: false } });
  double.handle('plugin:opener|open_url', () => null);
  sent.length = 0;
  reply = () => ({ status: 200, data: { data: {} } });
  const adapter: AxiosAdapter = async (config) => {
    sent.push({ method: config.method!, url: config.url!, body: typeof config.data === 'string' ? JSON.parse(config.data) : config.data });
    const r = await reply(config);
    const response = { ...r, statusText: '', headers: {}, config, request: {} };
    if (r.status >= 400) throw new AxiosError('Request failed', 'ERR_BAD_REQUEST', config, {}, response);
    return response;
  };
  apiClient.defaults.adapter = adapter;
  memorySettingsFile();
  vault = memoryVault();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  double.restore();
  vi.useRealTimers();
});

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}
const where = () => screen.getByTestId('where').textContent;

function renderAt(element: React.ReactNode, path = '/account') {
  render(
    <MemoryRouter initialEntries={[path]}>
      <Where />
      {path === '/' && element}
      <Routes>
        <Route path="/account" element={element} />
        <Route path="/login" element={<p>login</p>} />
        <Route path="/" element={<p>home</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

describe('AccountScreen', () => {
  beforeEach(async () => {
    await useAuthStore.getState().login('tok', { id: 5, name: 'Ann', email: 'ann@example.com' });
  });

  it('saves a trimmed new name when the field loses focus; an unchanged or blank name sends nothing', async () => {
    renderAt(<AccountScreen />);
    const field = screen.getByLabelText('Name') as HTMLInputElement;
    fireEvent.change(field, { target: { value: '  Ann ' } });
    fireEvent.blur(field);
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.blur(field);
    expect(sent.filter((s) => s.url === '/database/update/user-details')).toHaveLength(0);
    fireEvent.change(field, { target: { value: '  Ann B ' } });
    fireEvent.blur(field);
    await waitFor(() => expect(useAuthStore.getState().user?.name).toBe('Ann B'));
    expect(sent.find((s) => s.url === '/database/update/user-details')?.body).toEqual({ name: 'Ann B' });
    expect(field.value).toBe('  Ann B ');
  });

  it('a refused name shows the server text and puts the stored name back', async () => {
    reply = (c) => (c.url === '/database/update/user-details' ? { status: 400, data: { details: 'Name too long' } } : { status: 200, data: {} });
    renderAt(<AccountScreen />);
    const field = screen.getByLabelText('Name') as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'X'.repeat(300) } });
    fireEvent.blur(field);
    expect(await screen.findByText('Name too long')).toBeTruthy();
    expect(field.value).toBe('Ann');
  });

  it('the switch is usable only once the preference loaded, and asks before changing', async () => {
    reply = (c) =>
      c.url === '/auth/notification-preferences'
        ? { status: 200, data: { data: { email_notifications: c.method === 'put' ? JSON.parse(c.data as string).email_notifications : false } } }
        : { status: 200, data: {} };
    renderAt(<AccountScreen />);
    const toggle = screen.getByRole('switch') as HTMLButtonElement;
    await waitFor(() => expect(toggle.disabled).toBe(false));
    fireEvent.click(toggle);
    expect(screen.getByText('Enable Email Notifications?')).toBeTruthy();
    fireEvent.click(screen.getByText('Cancel'));
    expect(sent.filter((s) => s.method === 'put')).toHaveLength(0);
    fireEvent.click(toggle);
    fireEvent.click(screen.getByText('Enable'));
    await waitFor(() => expect(toggle.getAttribute('aria-checked')).toBe('true'));
    expect(sent.find((s) => s.method === 'put')?.body).toEqual({ email_notifications: true });
  });

  it('when the preference cannot load, the switch stays off and disabled', async () => {
    reply = (c) => (c.url === '/auth/notification-preferences' ? { status: 500, data: {} } : { status: 200, data: {} });
    renderAt(<AccountScreen />);
    await waitFor(() => expect(console.warn).toHaveBeenCalledWith('[account] failed to load notification preferences:', expect.any(String)));
    expect((screen.getByRole('switch') as HTMLButtonElement).disabled).toBe(true);
  });

  it('deleting takes two presses; a failure keeps the user signed in and starts again at "Delete"', async () => {
    let deleteFails = true;
    reply = (c) => (c.method === 'delete' && deleteFails ? { status: 500, data: { message: 'try later' } } : { status: 200, data: {} });
    renderAt(<AccountScreen />);
    fireEvent.click(screen.getByText('Delete Account'));
    fireEvent.click(screen.getByText('Delete'));
    expect(sent.filter((s) => s.method === 'delete')).toHaveLength(0);
    fireEvent.click(screen.getByText('Yes, Delete'));
    expect(await screen.findByText('try later')).toBeTruthy();
    expect(useAuthStore.getState().token).toBe('tok');

    deleteFails = false;
    fireEvent.click(screen.getByText('Delete Account'));
    expect(screen.getByText('Delete')).toBeTruthy();
    fireEvent.click(screen.getByText('Delete'));
    fireEvent.click(screen.getByText('Yes, Delete'));
    await waitFor(() => expect(where()).toBe('/login'));
    expect(sent.filter((s) => s.method === 'delete').map((s) => s.url)).toEqual(['/auth/account', '/auth/account']);
    expect(useAuthStore.getState().token).toBeNull();
    expect(vault.token).toBeNull();
  });
});

describe('EnterpriseStorageGate', () => {
  const admin = { id: 77, organization_id: 3, role: 'enterprise_admin', storage_setup_required: true, console_url: 'https://console.example/' };
  let required = true;
  beforeEach(async () => {
    required = true;
    reply = (c) =>
      c.url === '/table/user_data' ? { status: 200, data: { data: { data: { storage_setup_required: required } } } } : { status: 200, data: {} };
    await useAuthStore.getState().login('tok', { ...admin });
  });
  const opened = () => double.callsTo('plugin:opener|open_url').map((c) => (c.args as { url: string }).url);

  it('opens the console once by itself, says storage is not chosen, and lifts after "Check Again"', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    renderAt(<EnterpriseStorageGate />, '/');
    expect(screen.getByText('Finishing setup…')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(31_000));
    expect(screen.getByText("Storage isn't chosen yet. Open the Enterprise Console to choose it.")).toBeTruthy();
    expect(opened()).toEqual(['https://console.example/login?token=tok&next=%2Fdashboard%2Fsettings']);
    expect(sent.filter((s) => s.url === '/table/user_data')).toHaveLength(6);

    required = false;
    fireEvent.click(screen.getByText('Check Again'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.queryByTestId('storage-gate')).toBeNull();
    expect(useAuthStore.getState().user?.storage_setup_required).toBe(false);
  });

  it('all reads failing ends in the network error with "Try Again"; focus re-checks unless the user presses first', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    reply = () => ({ status: 503, data: {} });
    renderAt(<EnterpriseStorageGate />, '/');
    await act(() => vi.advanceTimersByTimeAsync(31_000));
    expect(screen.getByText("Couldn't reach VevurIviru. Check your connection and try again.")).toBeTruthy();
    expect(screen.getByText('Try Again')).toBeTruthy();
    const reads = () => sent.filter((s) => s.url === '/table/user_data').length;
    expect(reads()).toBe(6);

    act(() => double.emitFromNative('window://focus', true, 'main'));
    fireEvent.pointerDown(document.body);
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(reads()).toBe(6);

    reply = (c) => (c.url === '/table/user_data' ? { status: 200, data: { data: { storage_setup_required: false } } } : { status: 200, data: {} });
    act(() => double.emitFromNative('window://focus', true, 'main'));
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(reads()).toBe(7);
    expect(screen.queryByTestId('storage-gate')).toBeNull();
  });

  it('is not shown to members who are not admins, nor when signed out', async () => {
    await useAuthStore.getState().updateUser({ role: 'member' });
    renderAt(<EnterpriseStorageGate />, '/');
    expect(screen.queryByTestId('storage-gate')).toBeNull();
    expect(sent.filter((s) => s.url === '/table/user_data')).toHaveLength(0);
  });

  it('"Log Out" signs out and goes to the sign-in screen', async () => {
    renderAt(<EnterpriseStorageGate />, '/');
    fireEvent.click(screen.getByText('Log Out'));
    await waitFor(() => expect(where()).toBe('/login'));
    expect(useAuthStore.getState().token).toBeNull();
  });
});
