// Choosing where recordings are saved, and linking or unlinking Google Drive and OneDrive. A drive
// already linked is simply chosen; unlinking the chosen drive falls back to this device.
import { useState } from 'react';

import type { SaveDestination } from '../../lib/storageRules';
import { disconnectGoogleDrive, disconnectOneDrive, openDriveAuthorization } from '../../server/driveLinks';
import { describeError } from '../../server/errors';
import { useStoragePreferenceStore } from '../../server/storagePreference';
import type { Drive, StorageFlags } from './storageView';

async function savePreference(destination: SaveDestination): Promise<void> {
  await useStoragePreferenceStore.getState().setPreference(destination);
}

export function useDriveLinks(flags: StorageFlags, refresh: () => Promise<void>) {
  const [connecting, setConnecting] = useState<Drive | null>(null);
  const [disconnecting, setDisconnecting] = useState<Drive | null>(null);
  const [disconnectTarget, setDisconnectTarget] = useState<Drive | null>(null);

  const choose = (destination: SaveDestination) =>
    savePreference(destination).catch((err) => console.warn('[settings] could not save the storage preference:', describeError(err)));

  const connectDrive = async (drive: Drive) => {
    if (drive === 'drive' ? flags.googleDrive : flags.oneDrive) {
      await choose(drive);
      return;
    }
    setConnecting(drive);
    try {
      await openDriveAuthorization(drive === 'drive' ? 'google' : 'onedrive');
    } catch (err) {
      console.warn(`[settings] failed to start ${drive} connect:`, describeError(err));
    } finally {
      setConnecting(null);
    }
  };

  const disconnectDrive = async (drive: Drive) => {
    setDisconnectTarget(null);
    setDisconnecting(drive);
    try {
      await (drive === 'drive' ? disconnectGoogleDrive() : disconnectOneDrive());
      await refresh();
      if (useStoragePreferenceStore.getState().preference === drive) await savePreference('local');
    } catch (err) {
      console.warn(`[settings] failed to disconnect ${drive}:`, describeError(err));
    } finally {
      setDisconnecting(null);
    }
  };

  return { connecting, disconnecting, disconnectTarget, setDisconnectTarget, choose, connectDrive, disconnectDrive };
}
