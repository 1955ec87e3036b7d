// The modal in which the user names, tags, previews and places a finished recording before its
// owner saves it.
import { useState } from 'react';

import { useAuthStore } from '../../server/authStore';
import { policyForcesProvider, policyStorageLabel, type SaveDestination } from '../../server/storagePreference';
import { AlertDialog } from '../../ui/AlertDialog';
import { Spinner } from '../../ui/Spinner';
import type { SessionAttachment } from '../state/recordingStore';
import { AttachmentsField } from './AttachmentsField';
import { DiscardRecordingDialog } from './DiscardRecordingDialog';
import { NameField } from './NameField';
import { PreviewPlayer, type PreviewSource } from './PreviewPlayer';
import { SaveDialogFooter } from './SaveDialogFooter';
import { StorageChoice } from './StorageChoice';
import { TagsField } from './TagsField';
import { addCustomTag, duplicateTagMessage, toggleTag } from './tags';
import { useSaveAlerts } from './useSaveAlerts';
import { useSaveDestination } from './useSaveDestination';

export { MAX_RECORDING_NAME_LENGTH } from './NameField';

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
  const { alert, close, ok, promptLink } = useSaveAlerts(place);

  const addTag = () => {
    const result = addCustomTag(tags, custom);
    if (result.kind === 'empty') return;
    setCustom('');
    if (result.kind === 'duplicate') ok('warning', 'Duplicate Tag', duplicateTagMessage(result.tag));
    else setTags(result.selected);
  };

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
          <NameField
            name={name}
            error={nameError}
            onChange={(text) => {
              setName(text);
              if (text.trim()) setNameError(null);
            }}
          />
          {previewUrl && <PreviewPlayer url={previewUrl} lengthSeconds={props.previewLengthSeconds} />}
          {canAttachFiles && (
            <AttachmentsField attachments={attachments} saving={saving} onAdd={props.onAddAttachment} onRemove={props.onRemoveAttachment} />
          )}
          <TagsField tags={tags} custom={custom} onToggle={(tag) => setTags(toggleTag(tags, tag))} onCustomChange={setCustom} onAdd={addTag} />
          <StorageChoice state={place} onUnlinked={promptLink} />
        </div>
        <SaveDialogFooter saving={saving} error={error} onDiscard={() => setConfirmDiscard(true)} onSave={submit} />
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
