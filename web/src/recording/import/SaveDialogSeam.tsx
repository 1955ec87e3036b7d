// The save dialog the import shows once the transcript is ready. A small form of its own (name,
// tags, Local or cloud, Discard and Save) until the shared save dialog of the recording screen
// can be used here; it is the one place to change when it can.
import { useState } from 'react';

import type { SaveDestination } from '../../server/storagePreference';
import { ConfirmDialog } from '../../ui/ConfirmDialog';

export interface ImportSaveDialogProps {
  defaultName: string;
  saving: boolean;
  error: string | null;
  onDiscard: () => void;
  onSave: (name: string, tags: string[], destination: SaveDestination) => void;
}

const MAX_NAME = 50;

export function ImportSaveDialog({ defaultName, saving, error, onDiscard, onSave }: ImportSaveDialogProps) {
  const [name, setName] = useState(defaultName.slice(0, MAX_NAME));
  const [nameError, setNameError] = useState<string | null>(null);
  const [tags, setTags] = useState('');
  const [destination, setDestination] = useState<SaveDestination>('local');
  const [confirmDiscard, setConfirmDiscard] = useState(false);
  const submit = () => {
    const trimmed = name.trim();
    if (!trimmed) {
      setNameError('Recording Name is required');
      return;
    }
    const list = tags.split(/[;,]/).map((t) => t.trim()).filter(Boolean);
    onSave(trimmed, list, destination);
  };
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50">
      <div role="dialog" aria-modal="true" aria-label="Save Recording"
        className="flex w-[420px] flex-col gap-3 rounded-lg border border-app-border bg-app-card p-5 shadow-2xl">
        <h2 className="text-[16px] font-semibold text-app-text">Save Recording</h2>
        {saving && <p className="rounded bg-green-50 p-2 text-[13px] text-green-700">Saving recording...</p>}
        <label className="text-[13px] text-app-text">
          Recording Name<span className="text-red-600"> *</span>
          <input autoFocus maxLength={MAX_NAME} value={name} placeholder="e.g., Weekly Team Standup"
            onChange={(e) => {
              setName(e.target.value);
              if (e.target.value.trim()) setNameError(null);
            }}
            className="mt-1 block w-full rounded border border-app-border px-2 py-1" />
        </label>
        {nameError && <p className="text-[12px] text-red-600">{nameError}</p>}
        <label className="text-[13px] text-app-text">
          Tags (optional)
          <input value={tags} placeholder="Add custom tag..." onChange={(e) => setTags(e.target.value)}
            className="mt-1 block w-full rounded border border-app-border px-2 py-1" />
        </label>
        <fieldset className="flex gap-2 text-[13px]">
          <legend className="mb-1 text-app-text">Storage Location</legend>
          {(['local', 's3'] as const).map((d) => (
            <button key={d} type="button" aria-pressed={destination === d} onClick={() => setDestination(d)}
              className={'rounded border px-3 py-1 ' + (destination === d ? 'border-green-600 bg-green-50 font-semibold text-green-700' : 'border-app-border')}>
              {d === 'local' ? 'Local' : 'Cloud'}
            </button>
          ))}
        </fieldset>
        {error && <p role="alert" className="text-[13px] text-red-600">{error}</p>}
        <div className="flex justify-end gap-2">
          <button type="button" disabled={saving} onClick={() => setConfirmDiscard(true)} className="rounded-md px-4 py-2 text-app-text-secondary hover:bg-app-hover">
            Discard
          </button>
          <button type="button" disabled={saving} onClick={submit} className="rounded-md bg-app-primary px-4 py-2 font-medium text-white hover:bg-app-primary-dark">
            {saving ? 'Saving…' : 'Save Recording'}
          </button>
        </div>
      </div>
      {confirmDiscard && (
        <ConfirmDialog
          title="Discard recording?"
          message="Are you sure you want to discard this recording? This action cannot be undone."
          confirmLabel="Discard"
          onCancel={() => setConfirmDiscard(false)}
          onConfirm={() => {
            setConfirmDiscard(false);
            onDiscard();
          }}
        />
      )}
    </div>
  );
}
