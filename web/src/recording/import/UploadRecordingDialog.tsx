// The import's first dialog: the chosen file, the transcription language, the upload's progress
// and any error, with "Upload & Transcribe" and "Cancel".
import { CheckCircle, File, Globe, UploadCloud } from 'react-feather';

import { isUploadBusy, type UploadPhase } from '../../server/uploadStore';
import { Spinner } from '../../ui/Spinner';
import { fileSizeLabel, uploadPhaseText } from './limits';
import { ModalLayer } from '../../ui/ModalLayer';

export interface UploadRecordingDialogProps {
  fileName: string | null;
  fileSizeBytes: number | null;
  language: string;
  phase: UploadPhase;
  progress: number | null;
  error: string | null;
  onChooseFile: () => void;
  onConfirm: () => void;
  onCancel: () => void;
}

export function UploadRecordingDialog(props: UploadRecordingDialogProps) {
  const busy = isUploadBusy(props.phase);
  const percent = props.progress ?? 0;
  const progressText = props.progress ? ` ${props.progress}%` : '';
  return (
    <ModalLayer>
      <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50">
        <div role="dialog" aria-modal="true" aria-label="Upload Recording"
          className="flex w-[420px] flex-col gap-4 rounded-lg border border-app-border bg-app-card p-5 shadow-2xl">
          <div>
            <h2 className="text-[16px] font-semibold text-app-text">Upload Recording</h2>
            <p className="text-[13px] text-app-text-secondary">We'll transcribe it, then you can review and save it like any other recording.</p>
          </div>
          <p className="flex items-center gap-2 text-[13px] text-app-text-secondary">
            <Globe size={14} aria-hidden="true" />
            <span>
              Transcribing in <strong>{props.language}</strong>
            </span>
          </p>
          <button type="button" data-testid="upload-file-box" disabled={busy} onClick={props.onChooseFile}
            className="flex items-center gap-3 rounded-md border border-app-border p-3 text-left hover:bg-app-hover disabled:opacity-60">
            <File size={20} aria-hidden="true" />
            <span className="min-w-0 flex-1">
              <span className="block truncate text-[14px] text-app-text">{props.fileName}</span>
              <span className="block text-[12px] text-app-text-secondary">{fileSizeLabel(props.fileSizeBytes)}</span>
            </span>
            <CheckCircle size={18} className="text-green-600" aria-hidden="true" />
          </button>
          {busy && (
            <div>
              <div className="h-2 w-full overflow-hidden rounded bg-gray-200">
                <div data-testid="upload-progress-bar" className="h-full bg-app-primary" style={{ width: `${percent}%` }} />
              </div>
              <p data-testid="upload-progress-text" className="mt-1 text-[12px] text-app-text-secondary">
                {uploadPhaseText(props.phase, props.fileName)}
                {progressText}
              </p>
            </div>
          )}
          {props.phase === 'error' && props.error && (
            <p role="alert" className="text-[13px] text-red-600">
              {props.error}
            </p>
          )}
          <div className="flex justify-end gap-2">
            <button type="button" className="rounded-md px-4 py-2 text-app-text-secondary hover:bg-app-hover" onClick={props.onCancel}>
              Cancel
            </button>
            <button type="button" disabled={busy} onClick={props.onConfirm}
              className={'flex items-center gap-2 rounded-md px-4 py-2 font-medium text-white ' + (busy ? 'bg-gray-400' : 'bg-app-primary hover:bg-app-primary-dark')}>
              {busy ? (
                <Spinner size={16} />
              ) : (
                <>
                  <UploadCloud size={16} aria-hidden="true" />
                  Upload &amp; Transcribe
                </>
              )}
            </button>
          </div>
        </div>
      </div>
    </ModalLayer>
  );
}
