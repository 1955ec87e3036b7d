// "Move to Cloud": checks where the recording may go, asks when there is a choice, moves it, and
// says how it went.
import { useState } from 'react';
import { ChevronRight, UploadCloud, X } from 'react-feather';

import { sessionToken, sessionUser } from '../../server/authStore';
import { getGoogleDriveStatus, getOneDriveStatus } from '../../server/driveLinks';
import type { RecordingRow } from '../../server/recordingTypes';
import { isOrganizationMember } from '../../server/roles';
import { getRecordingPolicy } from '../../server/storagePreference';
import { AlertDialog } from '../../ui/AlertDialog';
import type { AlertButton, AlertType } from '../../ui/alerts';
import { Spinner } from '../../ui/Spinner';
import { cloudMoveTargets, moveRecordingToCloud, noStorageMessage, type MoveTarget } from './moveToCloud';
import { ModalLayer } from '../../ui/ModalLayer';

interface Notice {
  type: AlertType;
  title: string;
  message: string;
  buttons: AlertButton[];
}

const connected = (p: Promise<{ connected?: boolean }>) => p.then((s) => s?.connected === true).catch(() => false);

function placeName(target: MoveTarget): string {
  if (target.id === 'onedrive') return 'OneDrive';
  if (target.id === 'google') return 'Google Drive';
  return isOrganizationMember(sessionUser(), sessionToken()) ? "your organization's storage" : 'ZudavUruza';
}

export function MoveToCloudButton({ recording, onMoved }: { recording: RecordingRow; onMoved: () => void }) {
  const [phase, setPhase] = useState<'idle' | 'checking' | 'moving'>('idle');
  const [choices, setChoices] = useState<MoveTarget[] | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const close = () => setNotice(null);

  const move = async (target: MoveTarget) => {
    setChoices(null);
    setPhase('moving');
    try {
      await moveRecordingToCloud(recording, target.id);
      setNotice({
        type: 'success',
        title: 'Moved to Cloud ✓',
        message: `"${recording.file_name ?? ''}" has been moved to ${placeName(target)}. The local copy has been removed.`,
        buttons: [{ label: 'OK', style: 'success', onClick: () => (close(), onMoved()) }],
      });
    } catch (err) {
      const text = err instanceof Error && err.message ? err.message : 'Failed to move recording to cloud';
      setNotice({ type: 'error', title: 'Move Failed', message: text, buttons: [{ label: 'OK', style: 'primary', onClick: close }] });
    } finally {
      setPhase('idle');
    }
  };

  const press = async () => {
    if (phase !== 'idle') return;
    setPhase('checking');
    const [oneDrive, google, policy] = await Promise.all([
      connected(getOneDriveStatus()),
      connected(getGoogleDriveStatus()),
      getRecordingPolicy().catch(() => null),
    ]);
    const targets = cloudMoveTargets(policy, oneDrive, google);
    if (targets.length === 0) {
      setPhase('idle');
      setNotice({ type: 'info', title: 'No Cloud Storage Connected', message: noStorageMessage(policy), buttons: [{ label: 'OK', style: 'primary', onClick: close }] });
    } else if (targets.length === 1) {
      await move(targets[0]);
    } else {
      setPhase('idle');
      setChoices(targets);
    }
  };

  return (
    <>
      <button
        type="button"
        className="flex w-full items-center justify-center gap-2 rounded-xl border border-[#FF6B6B] py-3 font-medium text-[#FF6B6B] disabled:opacity-60"
        disabled={phase !== 'idle'}
        onClick={() => void press()}
      >
        {phase === 'idle' ? <UploadCloud size={18} /> : <Spinner size={16} />}
        {phase === 'checking' ? 'Checking storage...' : phase === 'moving' ? 'Moving to Cloud...' : 'Move to Cloud'}
      </button>
      {choices && (
        <ModalLayer>
          <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" onClick={() => setChoices(null)}>
            <div role="dialog" aria-label="Move to Cloud" className="w-[384px] rounded-2xl bg-white p-5" onClick={(e) => e.stopPropagation()}>
              <header className="flex items-center">
                <h2 className="flex-1 font-semibold">Move to Cloud</h2>
                <button type="button" aria-label="Close" onClick={() => setChoices(null)}>
                  <X size={18} />
                </button>
              </header>
              <p className="mt-1 text-[13px] text-[#6B7280]">Select a cloud storage to move this recording to. The local copy will be removed after upload.</p>
              {choices.map((t) => (
                <button key={t.id} type="button" className="mt-2 flex w-full items-center rounded-xl border border-[#E5E7EB] p-3 text-left" onClick={() => void move(t)}>
                  <span className="flex-1">{t.name}</span>
                  <ChevronRight size={18} />
                </button>
              ))}
            </div>
          </div>
        </ModalLayer>
      )}
      {notice && <AlertDialog type={notice.type} title={notice.title} message={notice.message} buttons={notice.buttons} onClose={close} />}
    </>
  );
}
