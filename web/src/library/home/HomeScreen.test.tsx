import { QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { queryClient } from '../../lib/queryClient';
import { useRecordingStore } from '../../recording';
import { useAuthStore } from '../../server/authStore';
import { useUploadStore } from '../../server/uploadStore';
import { installShellDouble, type ShellDouble } from '../../shell/double';
import { installFakeApi, type FakeApi } from '../../testing/fakeApi';
import { memoryVault } from '../../testing/memoryVault';
import { memorySettingsFile } from '../../testing/serverFakes';
import { HomeScreen, LANGUAGE_NOTE } from './HomeScreen';

describe('HomeScreen', () => {
  let api: FakeApi;
  let double: ShellDouble;
  let warn: ReturnType<typeof vi.spyOn>;

  beforeEach(async () => {
    double = installShellDouble({ label: 'main', config: { apiBaseUrl: 'https://api.example/api', webBaseUrl: 'https://web.example' } });
    memorySettingsFile();
    memoryVault();
    api = installFakeApi();
    api.on('GET /table/user_data', { status: 200, data: { data: [] } });
    api.on('GET /database/stats', { status: 200, data: { data: { monthly_recordings_count: 4, recording_time: 12.6 } } });
    api.on('GET /action-items?bucket=pending&page=1&limit=1', { status: 200, data: { data: { items: [], pagination: { total_items: 0 } } } });
    api.on('GET /enterprise/recording/policy', { status: 200, data: { data: null } });
    api.on('GET /auth/onedrive/status', { status: 200, data: { data: { connected: false } } });
    api.on('GET /auth/google/status', { status: 200, data: { data: { connected: true } } });
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    queryClient.clear();
  });
  afterEach(() => {
    cleanup();
    double.restore();
    useRecordingStore.getState().setSaveFailure(null);
    useUploadStore.getState().reset();
  });

  async function open(user: Record<string, unknown>) {
    await useAuthStore.getState().login('tok-secret', { id: 7, email: 'zoe@example.com', tandc: true, ...user });
    const router = createMemoryRouter(
      [
        { path: '/', element: <HomeScreen /> },
        { path: '/login', element: <p>login screen</p> },
        { path: '/settings', element: <p>settings screen</p> },
      ],
      { initialEntries: ['/'] },
    );
    render(
      <QueryClientProvider client={queryClient}>
        <RouterProvider router={router} />
      </QueryClientProvider>,
    );
    return router;
  }

  it('figures, pending count and the storage card; the card leads to the storage settings', async () => {
    const router = await open({});
    await waitFor(() => expect(screen.getByTestId('monthly-count').textContent).toBe('4'));
    expect(screen.getByTestId('monthly-minutes').textContent).toBe('13');
    await waitFor(() => expect(screen.getByTestId('action-items-subtitle').textContent).toBe('Nothing pending right now'));
    await waitFor(() => expect(screen.getByTestId('storage-chip').textContent).toBe('Manage'));
    expect(screen.getByText('Connect Drive')).toBeTruthy();
    fireEvent.click(screen.getByTestId('home-storage-card'));
    expect(router.state.location.pathname + router.state.location.search).toBe('/settings?openStorageDropdown=true');
  });

  it('going offline hides the language row and shows "Offline"; back online it returns with its note', async () => {
    await open({});
    expect(screen.getByTestId('language-row')).toBeTruthy();
    act(() => void window.dispatchEvent(new Event('offline')));
    expect(screen.queryByTestId('language-row')).toBeNull();
    expect(screen.getByText('Offline')).toBeTruthy();
    act(() => void window.dispatchEvent(new Event('online')));
    fireEvent.click(screen.getByLabelText('About languages'));
    expect(screen.getByText(LANGUAGE_NOTE)).toBeTruthy();
    expect(screen.queryByText('Offline')).toBeNull();
  });

  it('a failed background save shows its dialog until OK clears it', async () => {
    await open({});
    act(() => useRecordingStore.getState().setSaveFailure({ recordingName: 'Q3 review', message: 'The server said no.' }));
    expect(screen.getByText('"Q3 review" could not be saved. The server said no.')).toBeTruthy();
    fireEvent.click(screen.getByText('OK'));
    expect(useRecordingStore.getState().saveFailure).toBeNull();
    expect(screen.queryByText("Couldn't Save Recording")).toBeNull();
  });

  it('"Enterprise Console" only for admins; it opens the signed link and logs nothing of it', async () => {
    await open({ organization_id: 3, role: 'enterprise_admin' });
    fireEvent.click(screen.getByLabelText('Profile'));
    fireEvent.click(screen.getByText('Enterprise Console'));
    await waitFor(() => expect(double.system.opened.length).toBe(1));
    expect(double.system.opened[0]).toContain('tok-secret');
    for (const call of warn.mock.calls) expect(JSON.stringify(call)).not.toContain('tok-secret');
    cleanup();
    await open({});
    fireEvent.click(screen.getByLabelText('Profile'));
    expect(screen.queryByText('Enterprise Console')).toBeNull();
  });

  it('the terms modal shows only while tandc is exactly false', async () => {
    await open({ tandc: false });
    expect(screen.getByText('Accept & Continue')).toBeTruthy();
    cleanup();
    await open({ tandc: undefined });
    expect(screen.queryByText('Accept & Continue')).toBeNull();
  });

  // Home's column is drawn scaled with a transform, which would make it the box of a "fixed"
  // backdrop inside it: the dialog would cover the column only and leave the header and the
  // navigation clickable. Both dialogs the column's upload button opens must escape it.
  it.each([
    {
      dialog: 'Upload Recording',
      openIt: () => {
        double.system.dialogAnswers.push('/home/user/talk.wav');
        fireEvent.click(screen.getByLabelText('Upload a recording'));
      },
    },
    {
      dialog: 'Save Recording',
      openIt: () => act(() => useUploadStore.getState().set({ phase: 'ready', fileName: 'talk.wav', filePath: '/home/user/talk.wav', jobId: 'job-1' })),
    },
  ])('the import\'s $dialog dialog is drawn outside the scaled column, over the whole window', async ({ dialog, openIt }) => {
    await open({});
    const column = screen.getByTestId('home-column');
    expect(column.style.transform).toMatch(/^scale\(/);
    openIt();
    const box = await screen.findByRole('dialog', { name: dialog });
    const backdrop = box.parentElement!;
    expect(backdrop.className).toMatch(/\bfixed inset-0\b/);
    expect(backdrop.closest('[data-modal-layer]')!.parentElement).toBe(document.body);
    expect(column.contains(box)).toBe(false);
    // And the column behind it is out of the keyboard's reach while the dialog has the focus.
    await waitFor(() => expect(box.contains(document.activeElement)).toBe(true));
    expect(column.closest('[inert]')).not.toBeNull();
  });

});
