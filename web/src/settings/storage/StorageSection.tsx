// Where recordings are saved. The organisation view shows the storage the organisation connected
// (changed only in its web console); the individual view lets the user choose this device or a
// linked drive, and link or unlink Google Drive and OneDrive.
import { useState, type ReactNode } from 'react';
import { ChevronDown, ChevronUp, Cloud, CloudOff, Database, HardDrive, Info } from 'react-feather';

import { openEnterpriseConsole } from '../../account';
import { LocationCard } from '../../library';
import type { SaveDestination } from '../../lib/storageRules';
import { useAuthStore } from '../../server/authStore';
import { disconnectGoogleDrive, disconnectOneDrive, openDriveAuthorization } from '../../server/driveLinks';
import { describeError } from '../../server/errors';
import { isOrganizationAdmin, isOrganizationMember } from '../../server/roles';
import { useStoragePreferenceStore } from '../../server/storagePreference';
import { AlertDialog } from '../../ui/AlertDialog';
import { GoogleDriveLogo, S3Logo } from './logos';
import { StorageOptionRow } from './StorageOptionRow';
import { storageView, type Drive, type NoteKind, type RowKey } from './storageView';
import { useRecordingsFolder, useStorageStatus } from './useStorageStatus';

export const STORAGE_SECTION_ID = 'organization-storage-section';

const DRIVE_NAMES: Record<Drive, string> = { drive: 'Google Drive', onedrive: 'OneDrive' };

const ROW_ICONS: Record<RowKey, { bg: string; icon: ReactNode }> = {
  drive: { bg: '#4285F415', icon: <GoogleDriveLogo /> },
  onedrive: { bg: '#0078D415', icon: <Cloud size={20} color="#0078D4" /> },
  platform: { bg: '#FFF0F0', icon: <Database size={20} color="#FF6B6B" /> },
  s3: { bg: '#FF990015', icon: <S3Logo /> },
  none: { bg: '#FFF0F0', icon: <CloudOff size={20} color="#666" /> },
  local: { bg: '#FFF0F0', icon: <HardDrive size={20} color="#FF6B6B" /> },
};

async function savePreference(destination: SaveDestination): Promise<void> {
  await useStoragePreferenceStore.getState().setPreference(destination);
}

export function StorageSection({ defaultOpen = false }: { defaultOpen?: boolean }) {
  const user = useAuthStore((s) => s.user);
  const token = useAuthStore((s) => s.token);
  const organization = isOrganizationMember(user, token);
  const admin = isOrganizationAdmin(user);
  const preference = useStoragePreferenceStore((s) => s.preference);
  const [open, setOpen] = useState(defaultOpen);
  const [infoOpen, setInfoOpen] = useState(false);
  const [connecting, setConnecting] = useState<Drive | null>(null);
  const [disconnecting, setDisconnecting] = useState<Drive | null>(null);
  const [disconnectTarget, setDisconnectTarget] = useState<Drive | null>(null);
  const { flags, refresh } = useStorageStatus(organization);
  const folder = useRecordingsFolder(user?.id);

  const view = storageView({ organization, admin, flags, preference, connecting, disconnecting, folderKnown: folder !== null });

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

  const toggle = () => {
    const unfolding = !open;
    setOpen(unfolding);
    if (unfolding && organization) void refresh();
  };

  const openConsole = () => {
    setInfoOpen(false);
    if (token) void openEnterpriseConsole(token, user?.console_url);
  };

  return (
    <div id={STORAGE_SECTION_ID} className="relative rounded-2xl border border-app-border bg-app-card">
      <div
        role="button"
        tabIndex={0}
        aria-expanded={open}
        aria-label={view.title}
        onClick={toggle}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            toggle();
          }
        }}
        className="flex w-full cursor-pointer items-center gap-3 p-4 text-left"
      >
        <span className="flex h-11 w-11 shrink-0 items-center justify-center rounded-xl" style={{ background: '#FFF0F0' }}>
          <Database size={22} color="#FF6B6B" />
        </span>
        <span className="flex flex-1 flex-col">
          <span className="flex items-center gap-1">
            <span className="text-lg font-semibold text-app-text">{view.title}</span>
            {organization && (
              <button
                type="button"
                aria-label="About organization storage"
                onClick={(e) => {
                  e.stopPropagation();
                  setInfoOpen((o) => !o);
                }}
                className="flex items-center"
              >
                <Info size={16} color="#4e565f" />
              </button>
            )}
          </span>
          <span data-testid="storage-subtitle" className="text-xs text-app-text-secondary">
            {view.subtitle}
          </span>
        </span>
        {open ? <ChevronUp size={20} className="text-app-text-muted" /> : <ChevronDown size={20} className="text-app-text-muted" />}
      </div>

      {infoOpen && view.note && <OrganizationNote kind={view.note} onClose={() => setInfoOpen(false)} onConsole={openConsole} />}

      {open && (
        <div data-testid="storage-rows" className="flex flex-col gap-2 px-4 pb-4">
          {view.rows.map((row) => {
            const drive = row.key === 'drive' || row.key === 'onedrive' ? (row.key as Drive) : null;
            return (
              <StorageOptionRow
                key={row.key}
                iconBg={ROW_ICONS[row.key].bg}
                icon={ROW_ICONS[row.key].icon}
                title={row.title}
                status={row.status}
                connected={row.connected}
                active={row.active}
                busy={row.busy}
                disabled={row.disabled}
                showDisconnect={row.showDisconnect}
                onClick={drive ? () => void connectDrive(drive) : row.key === 'local' ? () => void choose('local') : undefined}
                onDisconnect={drive ? () => setDisconnectTarget(drive) : undefined}
              />
            );
          })}
          {view.showFolder && folder && <LocationCard title="Saved on this device" path={folder} createIfMissing tone="app" />}
        </div>
      )}

      {disconnectTarget && (
        <AlertDialog
          type="warning"
          title={`Disconnect ${DRIVE_NAMES[disconnectTarget]}?`}
          message={`This will remove your ${DRIVE_NAMES[disconnectTarget]} integration. Recordings currently stored there will no longer sync, and your storage preference will revert to local device.`}
          onClose={() => setDisconnectTarget(null)}
          buttons={[
            { label: 'Cancel', style: 'secondary', onClick: () => setDisconnectTarget(null) },
            { label: 'Disconnect', style: 'danger', onClick: () => void disconnectDrive(disconnectTarget) },
          ]}
        />
      )}
    </div>
  );
}

function OrganizationNote({ kind, onClose, onConsole }: { kind: NoteKind; onClose: () => void; onConsole: () => void }) {
  return (
    <div
      role="note"
      onClick={onClose}
      className="absolute right-0 top-full z-10 mt-1 w-[18rem] rounded-xl border border-app-border bg-app-card p-3 text-xs leading-relaxed text-app-text shadow-lg"
    >
      {kind === 'platform' &&
        "ZudavUruza storage comes included with your organization's plan. Every member's recordings are stored securely on our infrastructure — there is nothing to set up."}
      {kind === 'admin' && (
        <>
          {"Manage your organization's storage from the "}
          <button
            type="button"
            onClick={(e) => {
              e.stopPropagation();
              onConsole();
            }}
            className="font-semibold text-app-primary underline"
          >
            Enterprise Console
          </button>
          .
        </>
      )}
      {kind === 'member' && 'Contact your enterprise admin to manage storage.'}
    </div>
  );
}
