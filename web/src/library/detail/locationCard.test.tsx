import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useAuthStore } from '../../server/authStore';
import { recordingsRoot } from '../../server/localRecordingStorage';
import type { RecordingRow } from '../../server/recordingTypes';
import { installShellDouble, type ShellDouble } from '../../shell/double';
import { InfoCard } from './InfoCard';
import { LocationCard } from './LocationCard';

describe('LocationCard', () => {
  let double: ShellDouble;
  let folder: string;
  beforeEach(async () => {
    double = installShellDouble({ label: 'main' });
    useAuthStore.setState({ token: 'tok', user: { id: 7 } });
    folder = `${await recordingsRoot()}/7/r1`;
    double.system.dirs.add(await recordingsRoot()).add(`${await recordingsRoot()}/7`).add(folder);
    double.system.files.set(`${folder}/recording.wav`, new Uint8Array(4));
  });
  afterEach(() => {
    cleanup();
    useAuthStore.setState({ token: null, user: null });
    double.restore();
    vi.restoreAllMocks();
  });

  it('"Open folder" shows the file when one is given, else the folder; a refusal says what to do instead', async () => {
    const { unmount } = render(<LocationCard title="Saved on this device" path={folder} revealPath={`${folder}/recording.wav`} />);
    fireEvent.click(screen.getByText('Open folder'));
    await vi.waitFor(() => expect(double.system.revealed).toEqual([`${folder}/recording.wav`]));
    unmount();

    render(<LocationCard title="Saved on this device" path="/etc" />);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    fireEvent.click(screen.getByText('Open folder'));
    expect(await screen.findByText('Could not open the folder. Copy the path and open it yourself.')).toBeTruthy();
    expect(double.system.revealed).toHaveLength(1);
  });

  it('"Copy" writes the full path and says "Copied"; a refused clipboard asks the user to copy by hand', async () => {
    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error('denied'));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(<LocationCard title="Saved on this device" path={folder} />);
    fireEvent.click(screen.getByText('Copy'));
    expect(await screen.findByText('Copied')).toBeTruthy();
    expect(writeText).toHaveBeenCalledWith(folder);

    vi.spyOn(console, 'warn').mockImplementation(() => {});
    fireEvent.click(screen.getByText('Copied'));
    expect(await screen.findByText('Could not copy the path. Select it and copy manually.')).toBeTruthy();
  });

  it.each([
    // [localFilesPresent, row, folder card path or null]
    [true, { file_location: 'local', file_url: 'R/7/r1/recording.wav', transcript_location: 'R/7/r1/transcript.json' }, 'R/7/r1'],
    [true, { file_location: 's3', file_url: 'https://x/a.wav', transcript_location: 'R/7/r1/transcript.json' }, 'R/7/r1'],
    [false, { file_location: 'local', file_url: 'R/7/r1/recording.wav', transcript_location: 'R/7/r1/transcript.json' }, null],
  ])('InfoCard with files here %s, %j: the folder card replaces the place chip', async (present, over, expected) => {
    const root = await recordingsRoot();
    const fix = (v: unknown) => (typeof v === 'string' ? v.replace(/^R\//, `${root}/`) : v);
    const row = Object.fromEntries(Object.entries({ id: 'r1', ...over }).map(([k, v]) => [k, fix(v)])) as unknown as RecordingRow;
    render(
      <InfoCard fileName="Weekly sync" recordingId="r1" duration={75} tags={[]} formatTime={String} isRefined={false} recording={row} localFilesPresent={present} />,
    );
    const card = screen.queryByTestId('location-card');
    if (expected === null) {
      expect(card).toBeNull();
      expect(screen.getByText('Local')).toBeTruthy();
    } else {
      expect(card?.querySelector('[title]')?.getAttribute('title')).toBe(fix(expected));
      expect(screen.queryByText('Local')).toBeNull();
    }
  });
});
