// The warning before a linked drive is unlinked.
import { AlertDialog } from '../../ui/AlertDialog';
import type { Drive } from './storageView';

const DRIVE_NAMES: Record<Drive, string> = { drive: 'Google Drive', onedrive: 'OneDrive' };

export function DisconnectDriveDialog({ drive, onCancel, onConfirm }: { drive: Drive; onCancel: () => void; onConfirm: () => void }) {
  return (
    <AlertDialog
      type="warning"
      title={`Disconnect ${DRIVE_NAMES[drive]}?`}
      message={`This will remove your ${DRIVE_NAMES[drive]} integration. Recordings currently stored there will no longer sync, and your storage preference will revert to local device.`}
      onClose={onCancel}
      buttons={[
        { label: 'Cancel', style: 'secondary', onClick: onCancel },
        { label: 'Disconnect', style: 'danger', onClick: onConfirm },
      ]}
    />
  );
}
