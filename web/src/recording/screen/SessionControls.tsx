// The recording screen's top bar (the recording or paused mark, the encryption note, the floater
// button) and its round controls: Discard, Stop, and Pause or Resume.
import { Minimize2, Pause, Play, Shield, Trash2 } from 'react-feather';

import { recordingController } from '../session/recorder';
import type { RecordingStatus } from '../state/recordingStore';
import { minimizeMainToFloater } from '../windows/windows';

const SHRINK_TOOLTIP = 'Hide the app and show only a small floating control bar — handy mid-meeting or on a screen share';

function RoundButton(props: { title: string; size: number; className?: string; onClick: () => void; children: React.ReactNode }) {
  return (
    <button
      type="button"
      title={props.title}
      aria-label={props.title}
      className={'flex items-center justify-center rounded-full ' + (props.className ?? 'bg-white shadow')}
      style={{ width: props.size, height: props.size }}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

export function SessionHeader({ status }: { status: RecordingStatus }) {
  const paused = status === 'paused';
  return (
    <header className="flex w-full items-center justify-between">
      <div className="flex items-center gap-2">
        <span className="h-3 w-3 rounded-full bg-[#E85D4F]" style={{ opacity: paused ? 0.45 : 1 }} />
        <span className="font-semibold">{paused ? 'Paused' : 'Recording'}</span>
      </div>
      <div className="flex items-center gap-2">
        <span className="flex items-center gap-1 rounded-full bg-[rgba(76,175,80,0.1)] px-2 py-1 text-[12px] text-[#256029]">
          <Shield size={12} color="#4CAF50" /> Secure &amp; Encrypted
        </span>
        {(status === 'recording' || paused) && (
          <RoundButton title={SHRINK_TOOLTIP} size={36} onClick={() => void minimizeMainToFloater()}>
            <Minimize2 size={16} />
          </RoundButton>
        )}
      </div>
    </header>
  );
}

export function SessionButtons({ status, onDiscard }: { status: RecordingStatus; onDiscard: () => void }) {
  return (
    <div className="flex items-center gap-6">
      <RoundButton title="Discard" size={56} onClick={onDiscard}>
        <Trash2 size={22} />
      </RoundButton>
      <RoundButton title="Stop" size={90} className="bg-app-primary shadow-lg" onClick={() => void recordingController.stop()}>
        <span className="block h-[18px] w-[18px] rounded-[3px] bg-white" />
      </RoundButton>
      <RoundButton
        title={status === 'recording' ? 'Pause' : 'Resume'}
        size={56}
        onClick={() => (status === 'recording' ? recordingController.pause() : void recordingController.resume())}
      >
        {status === 'recording' ? <Pause size={22} /> : <Play size={22} />}
      </RoundButton>
    </div>
  );
}
