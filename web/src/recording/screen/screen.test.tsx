// The recording screen: its texts and rules, photos (types, size, count) and the views by status.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useAuthStore } from '../../server/authStore';
import { installShellDouble, type ShellDouble } from '../../shell/double';
import { installFakeApi } from '../../testing/fakeApi';
import { memoryVault } from '../../testing/memoryVault';
import { memorySettingsFile } from '../../testing/serverFakes';
import { useRecordingStore } from '../state/recordingStore';
import { draggedPanelHeight, formatElapsed, isNearBottom, waveformLevels } from './format';
import { MAX_PHOTO_BYTES, photoContentType, photoFileName } from './photos';
import { RecordingScreen } from './RecordingScreen';
import { TranscriptPanel } from './TranscriptPanel';

describe('rules', () => {
  it.each([
    [0, '00:00'],
    [42, '00:42'],
    [3_599, '59:59'],
    [3_600, '1:00:00'],
    [4_503, '1:15:03'],
    [36_000, '10:00:00'],
    [-5, '00:00'],
  ])('formatElapsed(%i) = %s', (s, text) => expect(formatElapsed(s)).toBe(text));

  it.each([
    ['scan.PNG', 'image/png'],
    ['a.jpeg', 'image/jpeg'],
    ['b.JPG', 'image/jpeg'],
    ['c.gif', 'image/gif'],
    ['d.webp', 'image/webp'],
    ['scan.heic', 'image/jpeg'],
    ['scan', 'image/jpeg'],
  ])('%s is %s', (name, type) => expect(photoContentType(name)).toBe(type));

  it('file names, waveform padding and the panel clamp', () => {
    expect([photoFileName('/home/u/Pictures/x.png'), photoFileName('C:\\pics\\y.jpg')]).toEqual(['x.png', 'y.jpg']);
    const bars = waveformLevels([0.5, 1]);
    expect(bars).toHaveLength(200);
    expect(bars.slice(0, 198).every((l) => l === 0)).toBe(true);
    expect(bars.slice(198)).toEqual([0.5, 1]);
    expect(waveformLevels(Array.from({ length: 250 }, (_, i) => i))[0]).toBe(50);
    expect(draggedPanelHeight(34, 500, -5_000, 800)).toBe(85);
    expect(draggedPanelHeight(34, 500, 5_000, 800)).toBe(22);
    expect(draggedPanelHeight(34, 500, 420, 800)).toBe(44);
    expect(isNearBottom({ scrollHeight: 1_000, scrollTop: 640, clientHeight: 300 })).toBe(true);
    expect(isNearBottom({ scrollHeight: 1_000, scrollTop: 639, clientHeight: 300 })).toBe(false);
  });
});

describe('RecordingScreen', () => {
  let double: ShellDouble;
  const store = () => useRecordingStore.getState();

  beforeEach(async () => {
    double = installShellDouble({ label: 'main' });
    memorySettingsFile();
    memoryVault();
    const api = installFakeApi();
    api.on('GET /table/user_data', { status: 200, data: { data: [{ id: 1 }] } });
    api.on('GET /enterprise/recording/policy', { status: 200, data: { data: null } });
    api.on('GET /auth/onedrive/status', { status: 200, data: { data: { connected: false } } });
    api.on('GET /auth/google/status', { status: 200, data: { data: { connected: false } } });
    await useAuthStore.getState().login('tok', { id: 1 });
    URL.createObjectURL = vi.fn(() => 'blob:photo');
    URL.revokeObjectURL = vi.fn();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    store().reset();
  });
  afterEach(() => {
    cleanup();
    double.restore();
    store().reset();
    vi.restoreAllMocks();
  });

  function open() {
    const router = createMemoryRouter(
      [
        { path: '/recording', element: <RecordingScreen /> },
        { path: '/', element: <p>home</p> },
      ],
      { initialEntries: ['/recording'] },
    );
    render(<RouterProvider router={router} />);
    return router;
  }

  const picture = (name: string, size: number) => {
    const path = `${double.system.home}/Pictures/${name}`;
    double.system.files.set(path, new Uint8Array(size));
    double.system.dialogAnswers.push(path);
  };

  it('idle with a blocked microphone: the error and the system settings hint, no settings button', () => {
    store().setError('Microphone access is blocked.', true);
    open();
    expect(screen.getByText('Microphone access is blocked.')).toBeTruthy();
    expect(screen.getByText("Allow microphone access in your system's sound settings, then press Start Recording again.")).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('idle without an error links back home', () => {
    open();
    expect(screen.getByText('Back to Home')).toBeTruthy();
  });

  it('photos: exactly 2 MiB is taken with its recording time; one byte more is refused; the 11th asks no dialog', async () => {
    act(() => useRecordingStore.setState({ status: 'recording', durationSeconds: 42 }));
    open();
    picture('ok.PNG', MAX_PHOTO_BYTES);
    fireEvent.click(screen.getByText('Capture Photo'));
    await waitFor(() => expect(store().sessionAttachments).toHaveLength(1));
    expect(store().sessionAttachments[0]).toMatchObject({ fileName: 'ok.PNG', contentType: 'image/png', timestampSec: 42 });
    expect(screen.getByText('Captured this session · 1')).toBeTruthy();
    expect(double.system.dialogRequests[0].options).toMatchObject({ filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp'] }] });

    picture('big.jpg', MAX_PHOTO_BYTES + 1);
    fireEvent.click(screen.getByText('Capture Photo'));
    const refused = await screen.findByRole('alertdialog', { name: 'Photo Error' });
    expect(refused.textContent).toContain('Photo exceeds the 2 MB limit. Please try again.');
    expect(store().sessionAttachments).toHaveLength(1);
    fireEvent.click(screen.getByText('OK'));

    act(() => {
      for (let i = 0; i < 9; i++) store().addSessionAttachment({ ...store().sessionAttachments[0], id: `p${i}` });
    });
    const asked = double.system.dialogRequests.length;
    fireEvent.click(screen.getByText('Capture Photo'));
    expect((await screen.findByRole('alertdialog', { name: 'Attachment Limit' })).textContent).toContain(
      'You can attach up to 10 files to a recording. Remove one to add another.',
    );
    expect(double.system.dialogRequests.length).toBe(asked);
  });

  it('an unreadable photo shows its failure; the recording is untouched', async () => {
    act(() => useRecordingStore.setState({ status: 'paused', durationSeconds: 3 }));
    open();
    double.system.dialogAnswers.push(`${double.system.home}/missing.png`);
    fireEvent.click(screen.getByText('Capture Photo'));
    expect((await screen.findByRole('alertdialog', { name: 'Photo Error' })).textContent).toMatch(/No such file/);
    expect(store().status).toBe('paused');
  });

  it('photos while the save finishes: the add button is shut; a pick that ends after the save began is not taken', async () => {
    act(() => useRecordingStore.setState({ status: 'reviewing', durationSeconds: 5 }));
    open();
    let answer!: (path: string) => void;
    double.handle('plugin:dialog|open', () => new Promise((resolve) => (answer = resolve)));
    fireEvent.click(screen.getByTitle('Add attachment'));
    await waitFor(() => expect(answer).toBeDefined());
    // The save takes its copy of the photos while the picker is still open.
    act(() => useRecordingStore.setState({ status: 'finalizing' }));
    expect((screen.getByTitle('Add attachment') as HTMLButtonElement).disabled).toBe(true);
    const path = `${double.system.home}/Pictures/late.png`;
    double.system.files.set(path, new Uint8Array(10));
    answer(path);
    expect((await screen.findByRole('alertdialog', { name: 'Photo Error' })).textContent).toContain('Failed to attach photo.');
    expect(store().sessionAttachments).toEqual([]);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:photo');
  });

  it('goes Home once a background save releases the session', async () => {
    act(() => useRecordingStore.setState({ status: 'finalizing' }));
    const router = open();
    expect(router.state.location.pathname).toBe('/recording');
    act(() => useRecordingStore.setState({ status: 'idle' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/'));
  });

  it('a discard confirmation left open when its recording is released is gone: the next recording starts without it', () => {
    act(() => useRecordingStore.setState({ status: 'recording' }));
    open();
    fireEvent.click(screen.getByTitle('Discard'));
    expect(screen.getByRole('dialog', { name: 'Discard recording?' })).toBeTruthy();
    // Released from the floater (its discard: the screen stays, idle), then a recording started there.
    act(() => useRecordingStore.setState({ status: 'idle' }));
    act(() => useRecordingStore.setState({ status: 'recording' }));
    expect(screen.queryByRole('dialog', { name: 'Discard recording?' })).toBeNull();
  });

  it('overlays while connecting and stopping; the review shows the save dialog', () => {
    act(() => useRecordingStore.setState({ status: 'connecting' }));
    open();
    expect(screen.getByText('Connecting...')).toBeTruthy();
    act(() => useRecordingStore.setState({ status: 'stopping', processingMessage: 'Transcribing on this device… (2 of 3)' }));
    expect(screen.getByText('Processing...')).toBeTruthy();
    expect(screen.getByText('Transcribing on this device… (2 of 3)')).toBeTruthy();
    act(() => useRecordingStore.setState({ status: 'reviewing', processingMessage: null }));
    expect(screen.getByRole('dialog', { name: 'Save Recording' })).toBeTruthy();
  });

  // A key press on the screen's round Discard behind the save dialog would throw the recording
  // away under a save the user is about to start.
  it('the save dialog holds the keyboard: the screen behind it is inert; its discard confirmation takes the focus and gives it back', async () => {
    act(() => useRecordingStore.setState({ status: 'recording' }));
    open();
    const roundDiscard = screen.getByTitle('Discard');
    roundDiscard.focus();
    act(() => useRecordingStore.setState({ status: 'reviewing' }));
    const dialog = screen.getByRole('dialog', { name: 'Save Recording' });
    await waitFor(() => expect(document.activeElement).toBe(screen.getByPlaceholderText('e.g., Weekly Team Standup')));
    expect(roundDiscard.closest('[inert]')).not.toBeNull();
    expect(dialog.closest('[inert]')).toBeNull();

    const ownDiscard = within(dialog).getByRole('button', { name: 'Discard' });
    ownDiscard.focus();
    fireEvent.click(ownDiscard);
    const confirm = screen.getByRole('dialog', { name: 'Discard recording?' });
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' })));
    expect(dialog.querySelector('input')!.closest('[inert]')).not.toBeNull();
    expect(confirm.closest('[inert]')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(document.activeElement).toBe(ownDiscard));
    expect(ownDiscard.closest('[inert]')).toBeNull();
    expect(roundDiscard.closest('[inert]')).not.toBeNull();
  });
});

describe('TranscriptPanel', () => {
  afterEach(() => {
    cleanup();
    useRecordingStore.getState().reset();
  });

  it('draws the final text in pieces: a new result leaves the full pieces untouched', () => {
    const store = useRecordingStore.getState();
    store.reset();
    render(<TranscriptPanel />);
    expect(screen.getByTestId('transcript-body').textContent).toBe('Live transcript will appear here once recording starts.');
    act(() => {
      for (let i = 0; i < 200; i++) store.appendFinal(`Result ${i} of the live transcript.`);
      store.setInterim('and then');
    });
    const paragraph = screen.getByTestId('transcript-body').querySelector('p')!;
    expect(paragraph.textContent).toBe(`${useRecordingStore.getState().finalText} and then`);
    const first = paragraph.firstChild!;
    const firstText = first.textContent;
    expect(useRecordingStore.getState().finalParts.length).toBeGreaterThan(2);

    act(() => store.appendFinal('One more.'));
    expect(paragraph.firstChild).toBe(first);
    expect(first.textContent).toBe(firstText);
    expect(paragraph.textContent).toBe(`${useRecordingStore.getState().finalText} `);
    expect(paragraph.textContent).toMatch(/transcript\. One more\. $/);
  });
});
