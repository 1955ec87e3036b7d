// The account screen's confirmations: turning e-mail reminders on or off, and the two steps of
// deleting the account.
import { AlertDialog } from '../ui/AlertDialog';
import type { DeleteStep } from './useDeleteAccount';

interface PreferenceDialogProps {
  enable: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

export function PreferenceDialog({ enable, onCancel, onConfirm }: PreferenceDialogProps) {
  return (
    <AlertDialog
      type="confirmation"
      title={enable ? 'Enable Email Notifications?' : 'Disable Email Notifications?'}
      message={enable ? 'You will start receiving Action Item reminders by email.' : 'You will stop receiving Action Item reminders by email.'}
      onClose={onCancel}
      buttons={[
        { label: 'Cancel', style: 'secondary', onClick: onCancel },
        enable ? { label: 'Enable', style: 'success', onClick: onConfirm } : { label: 'Disable', style: 'danger', onClick: onConfirm },
      ]}
    />
  );
}

interface DeleteAccountDialogProps {
  step: Exclude<DeleteStep, 'closed'>;
  deleting: boolean;
  onStep: (step: DeleteStep) => void;
  onConfirm: () => void;
}

export function DeleteAccountDialog({ step, deleting, onStep, onConfirm }: DeleteAccountDialogProps) {
  return (
    <AlertDialog
      type="warning"
      title="Delete Account?"
      message="Are you sure you want to delete your account? Your account will be permanently deleted. To restore your account, please contact support."
      onClose={() => onStep('closed')}
      buttons={[
        { label: 'Cancel', style: 'secondary', onClick: () => onStep('closed') },
        step === 'confirm'
          ? { label: 'Delete', style: 'danger', onClick: () => onStep('final') }
          : { label: deleting ? 'Deleting…' : 'Yes, Delete', style: 'danger', onClick: onConfirm },
      ]}
    />
  );
}
