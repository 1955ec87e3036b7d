// The main window's recording screen: time, waveform and controls while a session runs, photos,
// the live transcript, overlays while connecting and stopping, and the save dialog in review.
import { useEffect, useRef, useState } from 'react';
import { Camera } from 'react-feather';
import { Link, useNavigate } from 'react-router';

import { useAuthStore } from '../../server/authStore';
import { describeError } from '../../server/errors';
import { isSaveDestination } from '../../server/storagePreference';
import { AlertDialog } from '../../ui/AlertDialog';
import { Spinner } from '../../ui/Spinner';
import { DiscardRecordingDialog } from '../saveDialog/DiscardRecordingDialog';
import { SaveRecordingDialog } from '../saveDialog/SaveRecordingDialog';
import { reviewAudioUrl } from '../saving/reviewFiles';
import { defaultRecordingTitle } from '../session/controller';
import { recordingController } from '../session/recorder';
import { useRecordingStore } from '../state/recordingStore';
import { formatElapsed } from './format';
import { ATTACHMENT_LIMIT_TEXT, MAX_SESSION_ATTACHMENTS, PHOTO_FAILED_TEXT, pickPhoto, photoErrorText } from './photos';
import { SessionButtons, SessionHeader } from './SessionControls';
import { TranscriptPanel } from './TranscriptPanel';
import { Waveform } from './Waveform';
import { ModalLayer } from '../../ui/ModalLayer';

export const MIC_SETTINGS_HINT = "Allow microphone access in your system's sound settings, then press Start Recording again.";

function OkAlert({ onClose, ...rest }: { type: 'info' | 'error'; title: string; message: string; onClose: () => void }) {
  return <AlertDialog {...rest} buttons={[{ label: 'OK', style: 'primary', onClick: onClose }]} onClose={onClose} />;
}

/** Photo capture for the screen and its save dialog; its errors land in one alert. */
function usePhotoCapture() {
  const [photoError, setPhotoError] = useState<string | null>(null);
  const [limitOpen, setLimitOpen] = useState(false);
  const capture = async () => {
    setPhotoError(null);
    const store = useRecordingStore.getState();
    if (store.sessionAttachments.length >= MAX_SESSION_ATTACHMENTS) {
      setLimitOpen(true);
      return;
    }
    try {
      const photo = await pickPhoto(useRecordingStore.getState().durationSeconds);
      if (!photo) return;
      const now = useRecordingStore.getState();
      // A save that began while the photo was read has taken its copy already (or is done):
      // the photo would be cleared with the session unseen, so the user hears it was not attached.
      if (now.status === 'finalizing' || now.status === 'idle') {
        URL.revokeObjectURL(photo.previewUrl);
        setPhotoError(PHOTO_FAILED_TEXT);
        return;
      }
      now.addSessionAttachment(photo);
    } catch (err) {
      setPhotoError(photoErrorText(err));
    }
  };
  const alerts = (
    <>
      {limitOpen && <OkAlert type="info" title="Attachment Limit" message={ATTACHMENT_LIMIT_TEXT} onClose={() => setLimitOpen(false)} />}
      {photoError && <OkAlert type="error" title="Photo Error" message={photoError} onClose={() => setPhotoError(null)} />}
    </>
  );
  return { capture: () => void capture(), alerts };
}

function IdleView() {
  const error = useRecordingStore((s) => s.error);
  const micBlocked = useRecordingStore((s) => s.micBlocked);
  return (
    <div className="flex h-full flex-col items-center justify-center gap-4 text-center">
      {error ? (
        <div className="max-w-[420px] rounded-xl border border-red-200 bg-red-50 p-4 text-red-700">
          <p>{error}</p>
          {micBlocked && <p className="mt-2 text-[13px] text-app-text-secondary">{MIC_SETTINGS_HINT}</p>}
        </div>
      ) : (
        <Link to="/" className="text-app-primary underline">
          Back to Home
        </Link>
      )}
    </div>
  );
}

function Overlay({ title, text }: { title: string; text: string }) {
  return (
    <ModalLayer>
      <div data-testid="recording-overlay" className="fixed inset-0 z-30 flex items-center justify-center bg-black/50">
        <div className="flex flex-col items-center gap-3 rounded-2xl bg-white px-8 py-6 shadow-2xl">
          <Spinner size={28} className="text-app-primary" />
          <p className="font-semibold">{title}</p>
          <p className="text-[13px] text-app-text-secondary">{text}</p>
        </div>
      </div>
    </ModalLayer>
  );
}

function Photos({ onCapture }: { onCapture: () => void }) {
  const photos = useRecordingStore((s) => s.sessionAttachments);
  const duration = useRecordingStore((s) => s.durationSeconds);
  return (
    <div className="flex w-full max-w-[480px] flex-col gap-2">
      <span className="self-start rounded bg-[#FF6B6B] px-1 text-[9px] font-bold text-white">NEW</span>
      <button
        type="button"
        className="flex h-[52px] w-full items-center justify-center gap-2 rounded-2xl border-[1.5px] border-[#F76C6C] bg-[#FDF2F2] font-bold text-[#E0494A]"
        onClick={onCapture}
      >
        <Camera size={18} /> Capture Photo
      </button>
      <p className="text-[11px] text-[#9CA3AF]">
        Saved to transcript at the current time · <b className="text-[#6B7280]">{formatElapsed(duration)}</b>
      </p>
      {photos.length > 0 && (
        <>
          <p className="text-[12px]">Captured this session · {photos.length}</p>
          <div className="flex gap-2 overflow-x-auto">
            {photos.map((p) => (
              <div key={p.id} className="relative h-[58px] w-[58px] shrink-0 overflow-hidden rounded-xl border border-[#E5E7EB] bg-[#EFF1F4]">
                <img src={p.previewUrl} alt={p.fileName} className="h-full w-full object-cover" />
                <span className="absolute bottom-0 left-0 rounded-tr bg-[rgba(17,24,39,0.82)] px-1 text-[8px] font-bold text-white">
                  {formatElapsed(p.timestampSec)}
                </span>
              </div>
            ))}
          </div>
        </>
      )}
    </div>
  );
}

export function RecordingScreen() {
  const navigate = useNavigate();
  const status = useRecordingStore((s) => s.status);
  const duration = useRecordingStore((s) => s.durationSeconds);
  const levels = useRecordingStore((s) => s.audioLevels);
  const error = useRecordingStore((s) => s.error);
  const previewUrl = useRecordingStore((s) => s.previewUrl);
  const previewFile = useRecordingStore((s) => s.previewFile);
  const attachments = useRecordingStore((s) => s.sessionAttachments);
  const processing = useRecordingStore((s) => s.processingMessage);
  const [confirmDiscard, setConfirmDiscard] = useState(false);
  const photos = usePhotoCapture();

  // A save in the background holds the session ("finalizing") until the recording is on disk,
  // and the route guard keeps this screen meanwhile: Home follows once it is released.
  const previous = useRef(status);
  useEffect(() => {
    if (previous.current === 'finalizing' && status === 'idle') navigate('/');
    previous.current = status;
  }, [status, navigate]);
  // A discard confirmation is about the recording it was opened for: it goes when that session
  // ends (a save, the limit or the floater released it); left open, the next recording would
  // start with it on screen, one press from being thrown away.
  useEffect(() => {
    if (status === 'idle') setConfirmDiscard(false);
  }, [status]);

  useEffect(() => {
    useAuthStore
      .getState()
      .refreshUser()
      .catch((err) => console.warn('[recording] refreshing the user record failed:', describeError(err)));
  }, []);

  const discard = async () => {
    await recordingController.discard();
    navigate('/');
  };

  if (status === 'idle') return <IdleView />;
  const paused = status === 'paused';
  const reviewing = status === 'reviewing' || status === 'finalizing';

  return (
    <div className="-m-6 flex min-h-full flex-col">
      <div className="flex flex-1 flex-col items-center gap-5 p-6">
        <SessionHeader status={status} />
        <div data-testid="elapsed" className="text-[42px] font-bold tabular-nums">
          {formatElapsed(duration)}
        </div>
        <Waveform levels={levels} paused={paused} />
        <SessionButtons status={status} onDiscard={() => setConfirmDiscard(true)} />
        {error && !reviewing && <p className="text-[13px] text-red-600">{error}</p>}
        <Photos onCapture={photos.capture} />
      </div>
      <TranscriptPanel />
      {status === 'connecting' && <Overlay title="Connecting..." text="Getting your recording session ready" />}
      {status === 'stopping' && <Overlay title="Processing..." text={processing ?? 'Cleaning audio'} />}
      {confirmDiscard && (
        <DiscardRecordingDialog
          onCancel={() => setConfirmDiscard(false)}
          onConfirm={() => {
            setConfirmDiscard(false);
            void discard();
          }}
        />
      )}
      {reviewing && (
        // Drawn over the whole window like the other dialogs, and so the screen's own controls
        // (its round Discard among them) are out of reach behind it.
        <ModalLayer>
          <SaveRecordingDialog
            defaultName={defaultRecordingTitle()}
            previewUrl={previewFile ? () => reviewAudioUrl(previewFile) : previewUrl}
            previewLengthSeconds={duration}
            saving={status === 'finalizing'}
            error={error}
            canAttachFiles
            attachments={attachments}
            onAddAttachment={photos.capture}
            onRemoveAttachment={(id) => useRecordingStore.getState().removeSessionAttachment(id)}
            onDiscard={() => void discard()}
            onSave={(name, tags, destination) => {
              // A provider named only by a policy is the pipeline's to decide again: it asks the policy.
              recordingController.saveInBackground(name, tags, isSaveDestination(destination) ? destination : null);
              navigate('/');
            }}
          />
        </ModalLayer>
      )}
      {photos.alerts}
    </div>
  );
}
