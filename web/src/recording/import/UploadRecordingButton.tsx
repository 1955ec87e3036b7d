// The way into an import: a trigger (the owner's, or a button "Upload a recording"), the system's
// file picker, the upload dialog while the file goes up and is transcribed, then the save dialog.
import { useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router';

import { formatLanguageName } from '../../lib/languages';
import { isSaveDestination } from '../../lib/storageRules';
import { useLanguageStore } from '../../server/languageStore';
import { isUploadBusy, useUploadStore } from '../../server/uploadStore';
import { fs } from '../../shell';
import { ModalLayer } from '../../ui/ModalLayer';
import { SaveRecordingDialog } from '../saveDialog/SaveRecordingDialog';
import { defaultUploadTitle, fileNameOf } from './limits';
import { discardUpload, pickAudioFile, saveUpload, startUpload } from './uploadFlow';
import { UploadRecordingDialog } from './UploadRecordingDialog';

export interface UploadRecordingButtonProps {
  renderTrigger?: (trigger: { onClick: () => void; busy: boolean }) => ReactNode;
  onBeforePick?: () => boolean | Promise<boolean>;
}

interface PickedFile {
  path: string;
  name: string;
  size: number | null;
}

async function pickFile(): Promise<PickedFile | null> {
  const path = await pickAudioFile();
  if (!path) return null;
  const size = await fs.stat(path).then((info) => info.size, () => null);
  return { path, name: fileNameOf(path), size };
}

export function UploadRecordingButton({ renderTrigger, onBeforePick }: UploadRecordingButtonProps) {
  const navigate = useNavigate();
  const upload = useUploadStore();
  const language = useLanguageStore((s) => s.language);
  const [file, setFile] = useState<PickedFile | null>(null);
  const busy = isUploadBusy(upload.phase);

  const choose = async () => {
    try {
      const picked = await pickFile();
      if (picked) setFile(picked);
    } catch (err) {
      console.error('[upload] picking a file failed:', err);
    }
  };
  const onClick = async () => {
    if (onBeforePick && !(await onBeforePick())) return;
    await choose();
  };
  const forget = () => {
    setFile(null);
    void discardUpload();
  };

  const ready = upload.phase === 'ready' || upload.phase === 'saving';
  return (
    <>
      {renderTrigger ? (
        renderTrigger({ onClick: () => void onClick(), busy })
      ) : (
        <button type="button" disabled={busy} onClick={() => void onClick()}
          className="rounded-md bg-app-primary px-4 py-2 font-medium text-white hover:bg-app-primary-dark disabled:opacity-60">
          Upload a recording
        </button>
      )}
      {file && !ready && (
        <UploadRecordingDialog
          fileName={file.name}
          fileSizeBytes={file.size}
          language={formatLanguageName(language)}
          phase={upload.phase}
          progress={upload.progress}
          error={upload.error}
          onChooseFile={() => void choose()}
          onConfirm={() => void startUpload(file.path)}
          onCancel={forget}
        />
      )}
      {ready && (
        // The save dialog draws itself in place; here it would sit inside the owner's trigger area.
        <ModalLayer>
          <SaveRecordingDialog
            defaultName={defaultUploadTitle(upload.fileName)}
            saving={upload.phase === 'saving'}
            error={upload.error}
            onDiscard={forget}
            onSave={(name, tags, destination) => {
              // A provider named only by a policy is decided again by the save, which asks the policy.
              void saveUpload(name, tags, isSaveDestination(destination) ? destination : null).then((saved) => {
                if (!saved) return;
                setFile(null);
                void navigate('/history');
              });
            }}
          />
        </ModalLayer>
      )}
    </>
  );
}
