// The save dialog's foot: the save's error, Discard and Save Recording (both held while saving).
import { Save } from 'react-feather';

interface SaveDialogFooterProps {
  saving: boolean;
  error?: string | null;
  onDiscard: () => void;
  onSave: () => void;
}

export function SaveDialogFooter({ saving, error, onDiscard, onSave }: SaveDialogFooterProps) {
  return (
    <div className="flex shrink-0 flex-col gap-4 px-6 pt-4 pb-6">
      {error && <p className="text-[13px] text-red-600">{error}</p>}
      <div className="flex justify-end gap-2">
        <button type="button" disabled={saving} className="rounded-lg px-4 py-2 text-app-text-secondary" onClick={onDiscard}>
          Discard
        </button>
        <button
          type="button"
          disabled={saving}
          className="flex items-center gap-2 rounded-lg bg-app-primary px-4 py-2 font-semibold text-white disabled:opacity-60"
          onClick={onSave}
        >
          <Save size={16} /> {saving ? 'Saving…' : 'Save Recording'}
        </button>
      </div>
    </div>
  );
}
