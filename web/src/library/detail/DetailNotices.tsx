// The notes of a recording's page: not kept on this device, an action's failure, content that
// failed to load, and where its audio went.
import type { ReactNode } from 'react';

import { errorMessage, cloudErrorText } from '../../server/errors';
import { isOnGoogleDrive, isOnOneDrive } from '../../server/recordingLabels';
import type { RecordingRow } from '../../server/recordingTypes';
import { AlertDialog } from '../../ui/AlertDialog';

const CONTENT_FALLBACK = "Could not load this recording's transcript, summary, or audio.";

export function NotAvailableHere({ header }: { header: ReactNode }) {
  return (
    <div className="flex h-full flex-col bg-[#F9FAFB]">
      {header}
      <div className="mx-auto mt-8 max-w-[672px] rounded-2xl border border-[#E5E7EB] bg-white p-6 text-center">
        <p className="font-bold text-[#111827]">Not available on this device</p>
        <p className="mt-2 text-[14px] text-[#6B7280]">
          This recording was saved locally on a different device. Its transcript, summary, and audio only exist there — open it on the device it was recorded on to view its content.
        </p>
      </div>
    </div>
  );
}

export function ScreenError({ error, onDismiss }: { error: string; onDismiss: () => void }) {
  return (
    <div role="alert" className="flex items-start gap-2 rounded-xl border border-[#FECACA] bg-[#FEF2F2] p-3 text-[14px] text-[#EF4444]">
      <p className="flex-1">{error}</p>
      <button type="button" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  );
}

/** Content from a cloud drive that failed to load takes the page back to the list; other content
 *  offers a retry. */
export function ContentFailure({ row, error, onRetry, onLeave }: { row: RecordingRow; error: unknown; onRetry: () => void; onLeave: () => void }) {
  return isOnGoogleDrive(row) || isOnOneDrive(row) ? (
    <AlertDialog
      type="error"
      title="Cloud Sync Issue"
      message={cloudErrorText(errorMessage(error, CONTENT_FALLBACK))}
      buttons={[{ label: 'OK', style: 'primary', onClick: onLeave }]}
      onClose={onLeave}
    />
  ) : (
    <div className="flex items-start gap-2 rounded-xl border border-[#FECACA] bg-[#FEF2F2] p-3 text-[14px] text-[#EF4444]">
      <p className="flex-1">{errorMessage(error, CONTENT_FALLBACK)}</p>
      <button type="button" onClick={onRetry}>
        Retry
      </button>
    </div>
  );
}

export function AudioNotes({ audioDeleted, missingHere }: { audioDeleted: boolean; missingHere: boolean }) {
  return (
    <>
      {audioDeleted && (
        <p className="rounded-xl bg-[#F3F4F6] p-3 text-[13px] text-[#6B7280]">
          The audio recording has been permanently deleted. Your transcript, summary and action items are still available.
        </p>
      )}
      {missingHere && (
        <p className="rounded-xl bg-[#F3F4F6] p-3 text-[13px] text-[#6B7280]">
          This recording's audio file could not be found on this device. Your transcript, summary and action items are still shown below.
        </p>
      )}
    </>
  );
}
