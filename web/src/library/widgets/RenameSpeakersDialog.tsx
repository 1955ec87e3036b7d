// The speaker-name editor: one field per label; "Save" hands over only the names that changed.
import { useState } from 'react';

import { ModalLayer } from '../../ui/ModalLayer';
import { changedSpeakerNames } from '../common/rules';

export interface RenameSpeakersDialogProps {
  speakers: string[];
  saving: boolean;
  onCancel: () => void;
  onSave: (mapping: Record<string, string>) => void;
}

export function RenameSpeakersDialog({ speakers, saving, onCancel, onSave }: RenameSpeakersDialogProps) {
  const [names, setNames] = useState<Record<string, string>>(() => Object.fromEntries(speakers.map((s) => [s, s])));
  const mapping = changedSpeakerNames(speakers, names);
  const changed = Object.keys(mapping).length > 0;
  return (
    <ModalLayer>
      <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50">
        <div role="dialog" aria-modal="true" aria-label="Edit Speakers" className="w-[24rem] rounded-lg bg-app-card p-5 shadow-2xl">
          <h2 className="mb-3 text-[16px] font-semibold text-app-text">Edit Speakers</h2>
          {speakers.length === 0 ? (
            <p className="text-app-text-secondary">This transcript has no speaker labels.</p>
          ) : (
            <div className="flex flex-col gap-2">
              {speakers.map((label) => (
                <label key={label} className="flex items-center gap-2">
                  <span className="w-[6rem] truncate text-sm text-app-text-secondary">{label}</span>
                  <input
                    aria-label={`Name for ${label}`}
                    className="flex-1 rounded-md border border-app-border px-2 py-1"
                    value={names[label] ?? ''}
                    onChange={(e) => setNames((n) => ({ ...n, [label]: e.target.value }))}
                  />
                </label>
              ))}
            </div>
          )}
          <div className="mt-4 flex justify-end gap-2">
            <button type="button" className="rounded-md px-4 py-2 text-app-text-secondary hover:bg-app-hover" onClick={onCancel}>
              Cancel
            </button>
            <button
              type="button"
              disabled={saving || !changed}
              className="rounded-md bg-app-primary px-4 py-2 font-medium text-white disabled:opacity-50"
              onClick={() => onSave(mapping)}
            >
              {saving ? 'Saving…' : 'Save'}
            </button>
          </div>
        </div>
      </div>
    </ModalLayer>
  );
}
