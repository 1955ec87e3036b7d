// The save step of an import: once the transcript is ready the button shows the recording's own
// save dialog, without preview or attachments, and hands its choice to the import's save.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useAuthStore } from '../../server/authStore';
import { useStoragePreferenceStore } from '../../server/storagePreference';
import { useUploadStore } from '../../server/uploadStore';
import { installShellDouble, type ShellDouble } from '../../shell/double';
import { installFakeApi, type FakeApi } from '../../testing/fakeApi';
import { memoryVault } from '../../testing/memoryVault';
import { memorySettingsFile } from '../../testing/serverFakes';
import { UploadRecordingButton } from './UploadRecordingButton';
import { discardUpload, pickAudioFile, saveUpload, startUpload } from './uploadFlow';

vi.mock('./uploadFlow', () => ({
  pickAudioFile: vi.fn(),
  startUpload: vi.fn(),
  saveUpload: vi.fn(),
  discardUpload: vi.fn(),
}));

let api: FakeApi;
let double: ShellDouble;

beforeEach(async () => {
  double = installShellDouble({ label: 'main' });
  memorySettingsFile();
  memoryVault();
  api = installFakeApi();
  api.on('GET /enterprise/recording/policy', { status: 200, data: { data: null } });
  api.on('GET /auth/onedrive/status', { status: 200, data: { data: { connected: true } } });
  api.on('GET /auth/google/status', { status: 200, data: { data: { connected: false } } });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  await useAuthStore.getState().login('tok', { id: 1, name: 'Ann' });
  useStoragePreferenceStore.setState({ preference: 'local', chosen: true, hydrated: true });
  useUploadStore.getState().reset();
  useUploadStore.getState().set({ phase: 'ready', fileName: 'Interview.2024.MP3', filePath: '/home/user/Interview.2024.MP3', jobId: 'job-1' });
});
afterEach(() => {
  cleanup();
  double.restore();
  useUploadStore.getState().reset();
  vi.restoreAllMocks();
});

function show() {
  render(
    <MemoryRouter initialEntries={['/']}>
      <Routes>
        <Route path="/" element={<UploadRecordingButton />} />
        <Route path="/history" element={<p>history page</p>} />
      </Routes>
    </MemoryRouter>,
  );
}
const press = (label: string) => fireEvent.click(screen.getAllByText(label, { selector: 'button, button *' }).at(-1)!.closest('button')!);

describe('the import save dialog', () => {
  it('starts with the file name as title and shows neither preview nor attachments', () => {
    show();
    expect((screen.getByPlaceholderText('e.g., Weekly Team Standup') as HTMLInputElement).value).toBe('Interview.2024');
    expect(screen.queryByText('Preview Recording')).toBeNull();
    expect(screen.queryByText('Attachments')).toBeNull();
  });

  it('saves to a linked drive chosen in the dialog and then goes to the history; a refused save stays', async () => {
    vi.mocked(saveUpload).mockResolvedValueOnce(false).mockResolvedValueOnce(true);
    show();
    await waitFor(() => expect(screen.getByText('OneDrive').closest('button')!.className).not.toContain('dashed'));
    press('OneDrive');
    press('+ Team');
    press('Save Recording');
    await waitFor(() => expect(saveUpload).toHaveBeenCalledTimes(1));
    expect(vi.mocked(saveUpload).mock.calls[0]).toEqual(['Interview.2024', ['Team'], 'onedrive']);
    expect(screen.queryByText('history page')).toBeNull();
    press('Save Recording');
    await screen.findByText('history page');
  });

  it('shows the saving state and the save\'s error from the store; Discard asks first, then discards the import', async () => {
    show();
    act(() => useUploadStore.getState().set({ phase: 'saving' }));
    expect(screen.getByText('Saving…').closest('button')!.disabled).toBe(true);
    expect(screen.getByText('Discard').closest('button')!.disabled).toBe(true);
    act(() => useUploadStore.getState().set({ phase: 'ready', error: 'Could not save the recording.' }));
    expect(screen.getByText('Could not save the recording.')).toBeTruthy();
    press('Discard');
    expect(discardUpload).not.toHaveBeenCalled();
    press('Discard');
    expect(discardUpload).toHaveBeenCalledTimes(1);
  });
});

describe('a job the server fails', () => {
  it('keeps the upload dialog with the failure, offers nothing to save, and lets the user try again', async () => {
    useUploadStore.getState().reset();
    vi.mocked(startUpload).mockClear();
    vi.mocked(pickAudioFile).mockResolvedValueOnce('/home/user/notes.mp3');
    double.handle('plugin:fs|stat', () => ({ isFile: true, isDirectory: false, size: 2048 }));
    vi.mocked(startUpload).mockImplementation(async () => {
      useUploadStore.getState().set({ phase: 'transcribing', fileName: 'notes.mp3', jobId: 'job-1' });
    });
    show();
    press('Upload a recording');
    await screen.findByRole('dialog', { name: 'Upload Recording' });
    press('Upload & Transcribe');
    await screen.findByText('Transcribing... this can take a few minutes.');
    // What the flow does with a job whose status comes back "failed" (uploadFlow.test.ts).
    act(() => useUploadStore.getState().set({ phase: 'error', error: 'The file is not WAV, MP3 or M4A audio.' }));
    expect(screen.getByRole('alert').textContent).toBe('The file is not WAV, MP3 or M4A audio.');
    expect(screen.queryByRole('dialog', { name: 'Save Recording' })).toBeNull();
    expect(screen.queryByText('Save Recording')).toBeNull();
    press('Upload & Transcribe');
    expect(startUpload).toHaveBeenCalledTimes(2);
    expect(vi.mocked(startUpload).mock.calls.map(([path]) => path)).toEqual(['/home/user/notes.mp3', '/home/user/notes.mp3']);
  });
});
