// The pill of saves waiting on this device and the failed-save dialog.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { usePendingSyncStore, type PendingSyncEntry } from '../../server/pendingSyncQueue';
import { useRecordingStore } from '../state/recordingStore';
import { PendingSyncPill, SaveFailureDialog } from './SaveNotices';

const entries = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `r${i}` }) as PendingSyncEntry);

afterEach(cleanup);
beforeEach(() => {
  usePendingSyncStore.setState({ entries: [], syncing: false });
  useRecordingStore.getState().setSaveFailure(null);
});

describe('save notices', () => {
  it.each([
    [0, false, null],
    [1, false, '1 recording waiting to sync'],
    [2, true, 'Syncing 2 recordings…'],
    [1, true, 'Syncing 1 recording…'],
  ])('%i waiting, syncing %s: %s', (n, syncing, text) => {
    usePendingSyncStore.setState({ entries: entries(n), syncing });
    render(<PendingSyncPill />);
    expect(screen.queryByTestId('pending-sync-pill')?.textContent ?? null).toBe(text);
  });

  it('a failed background save shows its dialog until OK clears it', () => {
    render(<SaveFailureDialog />);
    act(() => useRecordingStore.getState().setSaveFailure({ recordingName: 'Weekly', message: 'Disk full.' }));
    expect(screen.getByText('"Weekly" could not be saved. Disk full.')).toBeTruthy();
    fireEvent.click(screen.getByText('OK'));
    expect(useRecordingStore.getState().saveFailure).toBeNull();
    expect(screen.queryByText("Couldn't Save Recording")).toBeNull();
  });
});
