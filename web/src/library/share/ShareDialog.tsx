// Sharing one recording: a public or restricted link (created, regenerated, copied) or its audio
// file saved to disk.
import { useState } from 'react';
import { Download, Globe, Link, Lock, Trash2, X } from 'react-feather';

import type { RecordingRow } from '../../server/recordingTypes';
import { ModalLayer } from '../../ui/ModalLayer';
import { AllowedUsers } from './AllowedUsers';
import { ShareLinkSection } from './ShareLinkSection';
import { useAudioDownload } from './useAudioDownload';
import { useShareLink, type ShareLinkState } from './useShareLink';

export interface ShareDialogProps {
  recording: RecordingRow;
  audioDeleted?: boolean;
  onClose: () => void;
}

function AccessToggle({ share }: { share: ShareLinkState }) {
  const { isPublic, setIsPublic, loading, creating, stale } = share;
  const busyToggle = loading || creating;
  return (
    <label className="mt-4 flex items-center gap-3 rounded-xl border border-[#E5E7EB] p-3">
      {isPublic ? <Globe size={18} /> : <Lock size={18} />}
      <span className="flex-1">
        <span className="block text-[14px] font-medium">{isPublic ? 'Public link' : 'Restricted Access'}</span>
        <span className="block text-[12px] text-[#6B7280]">{isPublic ? 'Anyone with the link can listen' : 'Only specified emails can access'}</span>
      </span>
      <input
        type="checkbox"
        role="switch"
        aria-label="Public link"
        checked={isPublic}
        disabled={busyToggle}
        onChange={(e) => {
          setIsPublic(e.target.checked);
          stale();
        }}
      />
    </label>
  );
}

function AudioFileRow({ audioDeleted, preparing, saveAudio }: { audioDeleted: boolean; preparing: boolean; saveAudio: () => Promise<void> }) {
  return audioDeleted ? (
    <div className="flex items-center justify-center gap-2 rounded-xl bg-[#F3F4F6] py-2 text-[14px] text-[#9CA3AF]">
      <Trash2 size={16} /> Audio file deleted
    </div>
  ) : (
    <button type="button" className="flex w-full items-center justify-center gap-2 rounded-xl border py-2 text-[14px]" disabled={preparing} onClick={() => void saveAudio()}>
      <Download size={16} /> {preparing ? 'Preparing Audio...' : 'Share Audio File Directly'}
    </button>
  );
}

export function ShareDialog({ recording, audioDeleted = false, onClose }: ShareDialogProps) {
  const [error, setError] = useState<string | null>(null);
  const share = useShareLink(recording, audioDeleted, setError);
  const { preparing, saveAudio } = useAudioDownload(recording, setError);

  return (
    <ModalLayer>
      <div data-testid="share-backdrop" className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" onClick={onClose}>
        <div role="dialog" aria-modal="true" aria-label="Share Recording" className="w-[400px] rounded-2xl bg-white p-5" onClick={(e) => e.stopPropagation()}>
          <header className="flex items-center gap-2">
            <Link size={18} color="#E85D4F" />
            <h2 className="flex-1 text-[17px] font-semibold">Share Recording</h2>
            <button type="button" aria-label="Close" onClick={onClose}>
              <X size={18} />
            </button>
          </header>
          <p className="mt-1 text-[13px] text-[#6B7280]">Share "{recording.file_name ?? ''}" with others.</p>

          <AccessToggle share={share} />

          {!share.isPublic && <AllowedUsers share={share} />}

          <ShareLinkSection share={share} error={error} />

          <hr className="my-4 border-[#E5E7EB]" />
          <AudioFileRow audioDeleted={audioDeleted} preparing={preparing} saveAudio={saveAudio} />
        </div>
      </div>
    </ModalLayer>
  );
}
