// The save and discard dialogs: name, tags, preview, the destination rules at opening, the last
// guard before saving, and linking a drive from the dialog.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useAuthStore } from '../../server/authStore';
import { useStoragePreferenceStore, type SaveDestination } from '../../server/storagePreference';
import type { UserRecord } from '../../server/types';
import { installShellDouble, type ShellDouble } from '../../shell/double';
import { installFakeApi, type FakeApi } from '../../testing/fakeApi';
import { memoryVault } from '../../testing/memoryVault';
import { memorySettingsFile } from '../../testing/serverFakes';
import { formatPreviewTime } from './PreviewPlayer';
import { SaveRecordingDialog, type SaveRecordingDialogProps } from './SaveRecordingDialog';
import { addCustomTag, tagChips, toggleTag } from './tags';
import { LINK_RECHECK_MS, LINK_WAIT_MS } from './useSaveDestination';

let api: FakeApi;
let double: ShellDouble;

const policyRoute = (policy: unknown) => api.on('GET /enterprise/recording/policy', { status: 200, data: { data: policy } });
const linkRoutes = (onedrive: boolean, google: boolean) => {
  api.on('GET /auth/onedrive/status', { status: 200, data: { data: { connected: onedrive } } });
  api.on('GET /auth/google/status', { status: 200, data: { data: { connected: google } } });
};

async function signIn(user: UserRecord, preference: SaveDestination = 'local') {
  await useAuthStore.getState().login('tok', user);
  useStoragePreferenceStore.setState({ preference, chosen: true, hydrated: true });
}

function open(props: Partial<SaveRecordingDialogProps> = {}) {
  const saved: unknown[][] = [];
  const discarded = vi.fn();
  render(
    <SaveRecordingDialog defaultName="Meeting - Dec 17, 9:00 AM" onDiscard={discarded} onSave={(...a) => saved.push(a)} {...props} />,
  );
  return { saved, discarded };
}

const save = () => fireEvent.click(screen.getByText('Save Recording', { selector: 'button' }));
const selected = (label: string) => screen.getByText(label, { selector: 'button span' }).closest('button')!.getAttribute('aria-pressed');

beforeEach(async () => {
  double = installShellDouble({ label: 'main' });
  memorySettingsFile();
  memoryVault();
  api = installFakeApi();
  policyRoute(null);
  linkRoutes(false, false);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  await signIn({ id: 1, name: 'Ann' });
});
afterEach(() => {
  cleanup();
  double.restore();
  vi.restoreAllMocks();
});

describe('tags', () => {
  it('chips, toggling and adding compare without case and keep what was typed', () => {
    expect(tagChips(['team', 'Acme'])).toEqual(['Team', 'Planning', 'Client', 'Weekly', '1:1', 'Project', 'Review', 'Acme']);
    expect(toggleTag(['team', 'TEAM', 'x'], 'Team')).toEqual(['x']);
    expect(addCustomTag(['team'], ' TEAM ')).toEqual({ kind: 'duplicate', tag: 'TEAM' });
    expect(addCustomTag([], '   ')).toEqual({ kind: 'empty' });
  });

  it('team typed selects the "Team" chip and is saved as typed; TEAM then is a duplicate', async () => {
    const { saved } = open();
    const field = screen.getByPlaceholderText('Add custom tag...');
    fireEvent.change(field, { target: { value: 'team' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(screen.getByText('✓ Team')).toBeTruthy();
    expect(screen.queryByText('✓ team')).toBeNull();
    fireEvent.change(field, { target: { value: 'TEAM' } });
    fireEvent.click(screen.getByText('Add'));
    expect(screen.getByRole('alertdialog', { name: 'Duplicate Tag' }).textContent).toContain('The tag "TEAM" has already been added.');
    expect((field as HTMLInputElement).value).toBe('');
    fireEvent.click(screen.getByText('OK'));
    fireEvent.click(screen.getByText('+ Client'));
    save();
    expect(saved).toEqual([['Meeting - Dec 17, 9:00 AM', ['team', 'Client'], 'local']]);
  });
});

describe('name and blocks', () => {
  it('a blank name is refused; blanks around a name are trimmed; at most 50 characters', () => {
    const { saved } = open();
    const name = screen.getByPlaceholderText('e.g., Weekly Team Standup') as HTMLInputElement;
    expect(name.maxLength).toBe(50);
    fireEvent.change(name, { target: { value: '   ' } });
    save();
    expect(screen.getByText('Recording Name is required')).toBeTruthy();
    expect(saved).toEqual([]);
    fireEvent.change(name, { target: { value: ' Weekly sync ' } });
    expect(screen.queryByText('Recording Name is required')).toBeNull();
    save();
    expect(saved[0][0]).toBe('Weekly sync');
  });

  it('no previewUrl, no preview; no canAttachFiles, no attachments; discard asks first', () => {
    const { discarded } = open();
    expect(screen.queryByText('Preview Recording')).toBeNull();
    expect(screen.queryByTitle('Add attachment')).toBeNull();
    fireEvent.click(screen.getByText('Discard'));
    expect(screen.getByText('Are you sure you want to discard this recording? This action cannot be undone.')).toBeTruthy();
    fireEvent.click(screen.getAllByText('Discard').at(-1)!);
    expect(discarded).toHaveBeenCalledTimes(1);
  });

  it('the preview shows the recorded length without loading the audio, then the length the audio has', () => {
    open({ previewUrl: 'blob:recording', previewLengthSeconds: 3_605 });
    const audio = document.querySelector('audio')!;
    expect(audio.getAttribute('preload')).toBe('none');
    expect(screen.getByTestId('preview-duration').textContent).toBe('60:05');
    // A length the element does not know yet (NaN) keeps the recorded one; a loaded one replaces it.
    for (const [d, shown] of [[Number.NaN, '60:05'], [3_604.2, '60:04']] as const) {
      Object.defineProperty(audio, 'duration', { configurable: true, value: d });
      fireEvent.durationChange(audio);
      expect(screen.getByTestId('preview-duration').textContent).toBe(shown);
    }
  });

  it('a preview made on demand is made once, at the first play, and its address revoked when the dialog goes', async () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    URL.revokeObjectURL = vi.fn();
    let made = 0;
    const { unmount } = render(
      <SaveRecordingDialog defaultName="M" previewUrl={async () => `blob:made-${++made}`} onDiscard={() => {}} onSave={() => {}} />,
    );
    const audio = document.querySelector('audio')!;
    expect(audio.getAttribute('src')).toBeNull();
    expect(made).toBe(0);
    fireEvent.click(screen.getByLabelText('Play'));
    fireEvent.click(screen.getByText('+10s'));
    await waitFor(() => expect(play).toHaveBeenCalledTimes(1));
    expect(made).toBe(1);
    expect(audio.getAttribute('src')).toBe('blob:made-1');
    unmount();
    await waitFor(() => expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:made-1'));
  });

  it('formatPreviewTime', () => {
    expect([formatPreviewTime(Number.NaN), formatPreviewTime(Infinity), formatPreviewTime(75.9), formatPreviewTime(0)]).toEqual([
      '0:00',
      '0:00',
      '1:15',
      '0:00',
    ]);
  });
});

describe('destination', () => {
  it.each([
    {
      name: 'member, policy forces nothing: amber note, saved "local"',
      user: { id: 1, organization_id: 9 },
      policy: { must_use_cloud: false, mobile_provider: null },
      note: 'Your organization has not connected cloud storage yet',
      sent: 'local',
    },
    {
      name: 'member, policy forces OneDrive: blue note, saved "onedrive"',
      user: { id: 1, organization_id: 9 },
      policy: { must_use_cloud: true, mobile_provider: 'onedrive' },
      note: "Recordings are uploaded directly to your organization's storage (OneDrive) when you save.",
      sent: 'onedrive',
    },
    {
      name: 'not a member, managed platform storage: its note, saved "s3"',
      user: { id: 1 },
      policy: { managed_storage: true, mobile_provider: 's3', storage_label: 'Cloud Vault' },
      note: 'Recordings are saved automatically to Cloud Vault — nothing to set up.',
      sent: 's3',
    },
  ])('$name', async ({ user, policy, note, sent }) => {
    await signIn(user);
    policyRoute(policy);
    const { saved } = open();
    await waitFor(() => expect(screen.getByText(note, { exact: false })).toBeTruthy());
    save();
    expect(saved[0][2]).toBe(sent);
  });

  it('not a member with a stored "s3" and no managing policy starts on Local with the three choices', async () => {
    await signIn({ id: 1 }, 's3');
    const { saved } = open();
    await waitFor(() => expect(api.calls('GET /enterprise/recording/policy')).toBe(1));
    expect(selected('Local')).toBe('true');
    expect(selected('OneDrive')).toBe('false');
    save();
    expect(saved[0][2]).toBe('local');
  });

  it('a member whose policy answers late, forcing a provider, saves to that provider', async () => {
    let answer!: (r: { status: number; data: unknown }) => void;
    api.on('GET /enterprise/recording/policy', () => new Promise((r) => (answer = r)));
    await signIn({ id: 1, organization_id: 9 });
    const { saved } = open();
    // The member starts on "s3"; a policy that forces a provider but answers late is seen by the
    // save only once it arrives, and the opening rules then move the destination.
    await waitFor(() => expect(api.calls('GET /enterprise/recording/policy')).toBe(1));
    await act(async () => answer({ status: 200, data: { data: { must_use_cloud: true, mobile_provider: 'drive' } } }));
    save();
    expect(saved[0][2]).toBe('drive');
  });
});

describe('linking a drive from the dialog', () => {
  it('Connect Now opens the https address; once focus returns and the drive reports linked, Drive is selected', async () => {
    api.on('GET /auth/google/authorize', { status: 200, data: { data: { authorization_url: 'https://accounts.example/o?grant=g' } } });
    open();
    await waitFor(() => expect(api.calls('GET /auth/google/status')).toBe(1));
    fireEvent.click(screen.getByText('Drive'));
    expect(screen.getByRole('alertdialog', { name: 'Storage Not Connected' }).textContent).toContain(
      'Google Drive is not connected. Direct connection to your cloud storage will allow you to save recordings there securely.',
    );
    fireEvent.click(screen.getByText('Connect Now'));
    await waitFor(() => expect(double.system.opened).toEqual(['https://accounts.example/o?grant=g']));
    expect(screen.getByText('Connecting…')).toBeTruthy();
    linkRoutes(false, true);
    await act(async () => double.emitFromNative('window://focus', true, 'main'));
    await waitFor(() => expect(selected('Drive')).toBe('true'));
  });

  it.each([
    ['an http address', { status: 200, data: { data: { authorization_url: 'http://accounts.example/o' } } }],
    ['a failed request', { status: 500, data: { message: 'down' } }],
  ])('%s: nothing opens, "Connection Failed", the button is usable again', async (_, reply) => {
    api.on('GET /auth/onedrive/authorize', reply);
    open();
    await waitFor(() => expect(api.calls('GET /auth/onedrive/status')).toBe(1));
    fireEvent.click(screen.getByText('OneDrive'));
    fireEvent.click(screen.getByText('Connect Now'));
    await waitFor(() =>
      expect(screen.getByRole('alertdialog', { name: 'Connection Failed' }).textContent).toContain(
        'Could not initiate connection to OneDrive. Please try again later.',
      ),
    );
    expect(double.system.opened).toEqual([]);
    expect(console.error).toHaveBeenCalledWith('[save] failed to start onedrive connect:', expect.anything());
    expect(screen.getByText('OneDrive').closest('button')!.disabled).toBe(false);
  });
});

describe('waiting for a drive linked in the browser, whether or not focus comes back', () => {
  afterEach(() => vi.useRealTimers());

  const driveTile = () => screen.getByText('Storage Location').parentElement!.querySelectorAll('button')[2];
  const statusReads = () => api.calls('GET /auth/google/status');

  /** Opens the dialog, starts linking Google Drive and leaves it waiting, on fake timers. */
  async function startLinkingDrive() {
    api.on('GET /auth/google/authorize', { status: 200, data: { data: { authorization_url: 'https://accounts.example/o' } } });
    open();
    await waitFor(() => expect(statusReads()).toBe(1));
    vi.useFakeTimers();
    fireEvent.click(screen.getByText('Drive'));
    fireEvent.click(screen.getByText('Connect Now'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(double.system.opened).toEqual(['https://accounts.example/o']);
    expect([driveTile().textContent, driveTile().disabled]).toEqual(['Connecting…', true]);
  }

  it('a link made while the window never regains focus completes the tile at the next timed read', async () => {
    await startLinkingDrive();
    await act(() => vi.advanceTimersByTimeAsync(LINK_RECHECK_MS));
    expect(statusReads()).toBe(2);
    expect(driveTile().disabled).toBe(true);
    linkRoutes(false, true);
    await act(() => vi.advanceTimersByTimeAsync(LINK_RECHECK_MS));
    expect([driveTile().textContent, driveTile().disabled, selected('Drive')]).toEqual(['Drive', false, 'true']);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a link never made releases the tile after the bound; the timed reads stop, focus gains still count', async () => {
    await startLinkingDrive();
    await act(() => vi.advanceTimersByTimeAsync(LINK_WAIT_MS - 1));
    expect(driveTile().disabled).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect([driveTile().textContent, driveTile().disabled, selected('Drive')]).toEqual(['Drive', false, 'false']);
    expect(vi.getTimerCount()).toBe(0);
    const reads = statusReads();
    linkRoutes(false, true);
    await act(() => double.emitFromNative('window://focus', true, 'main'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(statusReads()).toBe(reads + 1);
    expect(selected('Drive')).toBe('true');
  });

  it('closing the dialog while waiting leaves no timer and no listener behind', async () => {
    await startLinkingDrive();
    cleanup();
    expect(vi.getTimerCount()).toBe(0);
    const reads = statusReads();
    await act(() => double.emitFromNative('window://focus', true, 'main'));
    await act(() => vi.advanceTimersByTimeAsync(LINK_WAIT_MS));
    expect(statusReads()).toBe(reads);
  });
});
