// Where recordings are saved. The organisation view shows the storage the organisation connected
// (changed only in its web console); the individual view lets the user choose this device or a
// linked drive, and link or unlink Google Drive and OneDrive.
import { useState } from 'react';

import { openEnterpriseConsole } from '../../account';
import { useAuthStore } from '../../server/authStore';
import { isOrganizationAdmin, isOrganizationMember } from '../../server/roles';
import { useStoragePreferenceStore } from '../../server/storagePreference';
import { DisconnectDriveDialog } from './DisconnectDriveDialog';
import { StorageHeader } from './StorageHeader';
import { StorageRows } from './StorageRows';
import { storageView, type NoteKind } from './storageView';
import { useDriveLinks } from './useDriveLinks';
import { useRecordingsFolder, useStorageStatus } from './useStorageStatus';

export const STORAGE_SECTION_ID = 'organization-storage-section';

export function StorageSection({ defaultOpen = false }: { defaultOpen?: boolean }) {
  const user = useAuthStore((s) => s.user);
  const token = useAuthStore((s) => s.token);
  const organization = isOrganizationMember(user, token);
  const admin = isOrganizationAdmin(user);
  const preference = useStoragePreferenceStore((s) => s.preference);
  const [open, setOpen] = useState(defaultOpen);
  const [infoOpen, setInfoOpen] = useState(false);
  const { flags, refresh } = useStorageStatus(organization);
  const folder = useRecordingsFolder(user?.id);
  const links = useDriveLinks(flags, refresh);
  const { connecting, disconnecting, disconnectTarget, setDisconnectTarget } = links;

  const view = storageView({ organization, admin, flags, preference, connecting, disconnecting, folderKnown: folder !== null });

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
      <StorageHeader
        title={view.title}
        subtitle={view.subtitle}
        open={open}
        organization={organization}
        onToggle={toggle}
        onInfo={() => setInfoOpen((o) => !o)}
      />

      {infoOpen && view.note && <OrganizationNote kind={view.note} onClose={() => setInfoOpen(false)} onConsole={openConsole} />}

      {open && (
        <StorageRows
          view={view}
          folder={folder}
          onConnect={(drive) => void links.connectDrive(drive)}
          onChooseLocal={() => void links.choose('local')}
          onDisconnect={setDisconnectTarget}
        />
      )}

      {disconnectTarget && (
        <DisconnectDriveDialog
          drive={disconnectTarget}
          onCancel={() => setDisconnectTarget(null)}
          onConfirm={() => void links.disconnectDrive(disconnectTarget)}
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
