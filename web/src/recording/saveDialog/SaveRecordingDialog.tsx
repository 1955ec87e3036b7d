// The modal in which the user names, tags, previews and places a finished recording before its
// owner saves it.
import { useState } from 'react';
import { Paperclip, Plus, Save, X } from 'react-feather';

import { useAuthStore } from '../../server/authStore';
import { policyForcesProvider, policyStorageLabel, type SaveDestination } from '../../server/storagePreference';
import { AlertDialog } from '../../ui/AlertDialog';
import type { AlertButton, AlertType } from '../../ui/alerts';
import { Spinner } from '../../ui/Spinner';
import type { SessionAttachment } from '../state/recordingStore';
import { DiscardRecordingDialog } from './DiscardRecordingDialog';
import { PreviewPlayer, type PreviewSource } from './PreviewPlayer';
import { StorageChoice } from './StorageChoice';
import { addCustomTag, duplicateTagMessage, isTagSelected, tagChips, toggleTag } from './tags';
import { DRIVE_LABEL, useSaveDestination, type DriveChoice } from './useSaveDestination';

export const MAX_RECORDING_NAME_LENGTH = 50;

export interface SaveRecordingDialogProps {
  defaultName: string;
  /** What the preview plays: an address, or a maker of one called at the first play. */
  previewUrl?: PreviewSource | null;
  /** The recording's length, shown by the preview until it loads the audio. */
  previewLengthSeconds?: number;
  saving?: boolean;
  error?: string | null;
  canAttachFiles?: boolean;
  attachments?: SessionAttachment[];
  onAddAttachment?: () => void;
  onRemoveAttachment?: (id: string) => void;
  onDiscard: () => void;
  onSave: (name: string, tags: string[], destination: SaveDestination | string) => void;
}

interface ShownAlert {
  type: AlertType;
  title: string;
  message: string;
  buttons: AlertButton[];
}

export function SaveRecordingDialog(props: SaveRecordingDialogProps) {
  const { defaultName, previewUrl, saving = false, error, canAttachFiles = false, attachments = [] } = props;
  const user = useAuthStore((s) => s.user);
  const token = useAuthStore((s) => s.token);
  const place = useSaveDestination(user, token);
  const [name, setName] = useState(defaultName);
  const [nameError, setNameError] = useState<string | null>(null);
  const [tags, setTags] = useState<string[]>([]);
  const [custom, setCustom] = useState('');
  const [confirmDiscard, setConfirmDiscard] = useState(false);
  const [alert, setAlert] = useState<ShownAlert | null>(null);
  const close = () => setAlert(null);
  const ok = (type: AlertType, title: string, message: string) => setAlert({ type, title, message, buttons: [{ label: 'OK', style: 'primary', onClick: close }] });

  const addTag = () => {
    const result = addCustomTag(tags, custom);
    if (result.kind === 'empty') return;
    setCustom('');
    if (result.kind === 'duplicate') ok('warning', 'Duplicate Tag', duplicateTagMessage(result.tag));
    else setTags(result.selected);
  };

  const connect = async (provider: DriveChoice) => {
    if (!(await place.startLink(provider))) {
      ok('error', 'Connection Failed', `Could not initiate connection to ${DRIVE_LABEL[provider]}. Please try again later.`);
    }
  };
  const promptLink = (provider: DriveChoice) =>
    setAlert({
      type: 'info',
      title: 'Storage Not Connected',
      message: `${DRIVE_LABEL[provider]} is not connected. Direct connection to your cloud storage will allow you to save recordings there securely.`,
      buttons: [
        { label: 'Cancel', style: 'secondary', onClick: close },
        {
          label: 'Connect Now',
          style: 'primary',
          onClick: () => {
            close();
            void connect(provider);
          },
        },
      ],
    });

  const submit = () => {
    const trimmed = name.trim();
    if (!trimmed) {
      setNameError('Recording Name is required');
      return;
    }
    const forced = policyForcesProvider(place.policy);
    if (forced && place.destination === 'local') {
      const owner = place.member ? 'Your organization requires' : 'Your account requires';
      ok('error', 'Cloud Storage Required', `${owner} recordings to be uploaded to ${policyStorageLabel(place.policy)}.`);
      return;
    }
    props.onSave(trimmed, tags, place.member && !forced ? 'local' : place.destination);
  };

  return (
    <div className="fixed inset-0 z-40 flex items-center justify-center bg-black/50 p-4">
      {/* At most the window's height less a margin, whatever the dialog holds (photos, a preview):
          the heading and the buttons stay in view and the form between them scrolls. The height
          goes by the viewport, not by a percentage of an ancestor that may be taller. */}
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Save Recording"
        className="flex max-h-[calc(100vh-2rem)] w-full max-w-[480px] flex-col rounded-2xl bg-white shadow-2xl"
      >
        <div className="flex shrink-0 flex-col gap-4 px-6 pt-6 pb-4">
          <h2 className="text-[20px] font-bold">Save Recording</h2>
          {saving && (
            <p className="flex items-center gap-2 rounded-lg bg-green-50 p-3 text-[13px] text-green-700">
              <Spinner size={14} /> Saving recording...
            </p>
          )}
        </div>
        {/* A block, not a flex column: in a column short of room a scrolling child (the photo row)
            would be squeezed instead of the form scrolling. */}
        <div className="min-h-0 flex-1 space-y-4 overflow-y-auto px-6">
          <label className="flex flex-col gap-1 text-[13px] font-semibold">
            <span>
              Recording Name<span className="text-red-500"> *</span>
            </span>
            <input
              autoFocus
              value={name}
              maxLength={MAX_RECORDING_NAME_LENGTH}
              placeholder="e.g., Weekly Team Standup"
              className={'rounded-lg border px-3 py-2 font-normal ' + (nameError ? 'border-red-500' : 'border-app-border')}
              onChange={(e) => {
                setName(e.target.value);
                if (e.target.value.trim()) setNameError(null);
              }}
            />
            {nameError && <span className="font-normal text-red-500">{nameError}</span>}
          </label>
          {previewUrl && <PreviewPlayer url={previewUrl} lengthSeconds={props.previewLengthSeconds} />}
          {canAttachFiles && (
            <div className="flex flex-col gap-2">
              <div className="flex items-center gap-2 text-[13px] font-semibold">
                <Paperclip size={14} /> Attachments
                {attachments.length > 0 && <span className="rounded-full bg-app-hover px-2 text-[11px]">{attachments.length}</span>}
                <button
                  type="button"
                  title="Add attachment"
                  aria-label="Add attachment"
                  className="ml-auto disabled:opacity-40"
                  // The save took its copy of the photos when it began: one added now would be lost.
                  disabled={saving}
                  onClick={props.onAddAttachment}
                >
                  <Plus size={16} />
                </button>
              </div>
              <div className="flex gap-2 overflow-x-auto">
                {attachments.map((a) => (
                  <div key={a.id} className="relative h-[58px] w-[58px] shrink-0 overflow-hidden rounded-xl border border-[#E5E7EB] bg-[#EFF1F4]">
                    {a.contentType.startsWith('image/') ? (
                      <img src={a.previewUrl} alt={a.fileName} className="h-full w-full object-cover" />
                    ) : (
                      <Paperclip size={16} className="m-auto mt-5" />
                    )}
                    <button
                      type="button"
                      title="Remove"
                      aria-label="Remove"
                      className="absolute right-0 top-0 rounded-bl bg-white/80"
                      onClick={() => props.onRemoveAttachment?.(a.id)}
                    >
                      <X size={12} />
                    </button>
                  </div>
                ))}
              </div>
            </div>
          )}
          <div className="flex flex-col gap-2">
            <span className="text-[13px] font-semibold">Tags (optional)</span>
            <div className="flex flex-wrap gap-2">
              {tagChips(tags).map((tag) => {
                const on = isTagSelected(tags, tag);
                return (
                  <button
                    key={tag}
                    type="button"
                    aria-pressed={on}
                    className={'rounded-full border px-3 py-1 text-[12px] ' + (on ? 'border-green-600 bg-green-50 text-green-700' : 'border-app-border')}
                    onClick={() => setTags(toggleTag(tags, tag))}
                  >
                    {on ? '✓' : '+'} {tag}
                  </button>
                );
              })}
            </div>
            <div className="flex gap-2">
              <input
                value={custom}
                placeholder="Add custom tag..."
                className="flex-1 rounded-lg border border-app-border px-3 py-1 text-[13px]"
                onChange={(e) => setCustom(e.target.value)}
                onKeyDown={(e) => e.key === 'Enter' && addTag()}
              />
              <button type="button" className="rounded-lg border border-app-border px-3 text-[13px]" onClick={addTag}>
                Add
              </button>
            </div>
          </div>
          <StorageChoice state={place} onUnlinked={promptLink} />
        </div>
        <div className="flex shrink-0 flex-col gap-4 px-6 pt-4 pb-6">
          {error && <p className="text-[13px] text-red-600">{error}</p>}
          <div className="flex justify-end gap-2">
            <button type="button" disabled={saving} className="rounded-lg px-4 py-2 text-app-text-secondary" onClick={() => setConfirmDiscard(true)}>
              Discard
            </button>
            <button
              type="button"
              disabled={saving}
              className="flex items-center gap-2 rounded-lg bg-app-primary px-4 py-2 font-semibold text-white disabled:opacity-60"
              onClick={submit}
            >
              <Save size={16} /> {saving ? 'Saving…' : 'Save Recording'}
            </button>
          </div>
        </div>
      </div>
      {confirmDiscard && (
        <DiscardRecordingDialog
          onCancel={() => setConfirmDiscard(false)}
          onConfirm={() => {
            setConfirmDiscard(false);
            props.onDiscard();
          }}
        />
      )}
      {alert && <AlertDialog {...alert} onClose={close} />}
    </div>
  );
}
