// The confirmation before a recording is thrown away.
import { ConfirmDialog } from '../../ui/ConfirmDialog';

export function DiscardRecordingDialog({ onCancel, onConfirm }: { onCancel: () => void; onConfirm: () => void }) {
  return (
    <ConfirmDialog
      title="Discard recording?"
      message="Are you sure you want to discard this recording? This action cannot be undone."
      confirmLabel="Discard"
      onCancel={onCancel}
      onConfirm={onConfirm}
    />
  );
}
