import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { useAuthStore } from '../../server/authStore';
import { installShellDouble, type ShellDouble } from '../../shell/double';
import { installFakeApi, type FakeApi } from '../../testing/fakeApi';
import { memoryVault } from '../../testing/memoryVault';
import { memorySettingsFile } from '../../testing/serverFakes';
import { ShareDialog } from './ShareDialog';


const CLOUD = { id: 'r 1', file_name: 'Q3 review', file_location: 's3', upload_locations: [{ storage_type: 'S3' }] };
const DRIVE = { id: 'r2', file_name: 'Drive one', file_location: 'cloud', upload_locations: [{ storage_type: 'GOOGLE_DRIVE' }], google_drive_file_id: 'g1' };

describe('ShareDialog', () => {
  let api: FakeApi;
  let double: ShellDouble;

  beforeEach(async () => {
    double = installShellDouble({ label: 'main', config: { devBuild: false } });
    memorySettingsFile();
    memoryVault();
    api = installFakeApi();
    await useAuthStore.getState().login('tok-1', { id: 7, name: 'Ann', email: 'ann@example.com' });
    api.on('GET /sharing/recording/r%201', { status: 200, data: { data: null } });
  });
  afterEach(() => {
    cleanup();
    double.restore();
  });

  it('restricted: the create button waits for an address; the body sends the typed one, then the own one', async () => {
    api.on('POST /sharing/generate', { status: 201, data: { data: { share_url: 'https://web.example/s/abc', is_public: false } } });
    render(<ShareDialog recording={CLOUD} onClose={() => {}} />);
    await waitFor(() => expect(screen.queryByText('Loading share link...')).toBeNull());
    fireEvent.click(screen.getByRole('switch', { name: 'Public link' }));
    expect((screen.getByRole('button', { name: 'Create Share Link' }) as HTMLButtonElement).disabled).toBe(true);
    const field = screen.getByRole('textbox', { name: 'Email address' });
    fireEvent.change(field, { target: { value: 'bob@x' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(screen.getByText('Invalid email address')).toBeTruthy();
    fireEvent.change(field, { target: { value: ' bob@example.com ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.click(screen.getByRole('button', { name: 'Create Share Link' }));
    expect(((await screen.findByRole('textbox', { name: 'Share link' })) as HTMLInputElement).value).toBe('https://web.example/s/abc');
    const sent = api.sent.find((s) => s.url === '/sharing/generate');
    expect(sent?.raw).toBe('{"recording_id":"r 1","expires_in_hours":24,"allowed_emails":["bob@example.com","ann@example.com"]}');
  });

  it('an existing public share opens with its link and makes no other call; toggling hides it and creates without regenerate', async () => {
    api.on('GET /sharing/recording/r%201', { status: 200, data: { data: { share_url: '', deeplink_url: 'app://s/1', is_public: true } } });
    render(<ShareDialog recording={CLOUD} onClose={() => {}} />);
    expect(((await screen.findByRole('textbox', { name: 'Share link' })) as HTMLInputElement).value).toBe('app://s/1');
    expect(api.sent).toHaveLength(1);
    fireEvent.click(screen.getByRole('switch', { name: 'Public link' }));
    fireEvent.click(screen.getByRole('switch', { name: 'Public link' }));
    expect(screen.queryByRole('textbox', { name: 'Share link' })).toBeNull();
    api.on('POST /sharing/generate', { status: 201, data: { data: { share_url: 'https://web.example/s/new', is_public: true } } });
    fireEvent.click(screen.getByRole('button', { name: 'Create Share Link' }));
    await screen.findByRole('textbox', { name: 'Share link' });
    expect(api.sent.at(-1)?.raw).toBe('{"recording_id":"r 1","expires_in_hours":24}');
  });

  it('a drive the server cannot download from asks to connect the drive', async () => {
    api.on('GET /sharing/recording/r2', { status: 200, data: { data: null } });
    api.on('POST /sharing/generate', { status: 400, data: { message: 'Unable to download the recording from the drive' } });
    render(<ShareDialog recording={DRIVE} onClose={() => {}} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Create Share Link' }));
    expect(await screen.findByText('Please connect to your drive to share recording.')).toBeTruthy();
  });
});
