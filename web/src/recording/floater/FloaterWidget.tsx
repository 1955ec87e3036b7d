// The floating widget: the screen of the always-on-top floater window. It mirrors the main
// window's status and duration and sends its presses back as recording commands.
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { Mic } from 'react-feather';

import { getCurrentWindow, LogicalSize } from '../../shell';
import { MASCOT_PATH } from '../../ui/mascot';
import { useRecordingStore, type RecordingStatus } from '../recordingStore';
import { sendRecordingCommand, type RecordingCommand } from './bridge';
import { restoreMainWindow } from './windows';

export const FLOATER_IDLE_SIZE = { width: 190, height: 48 };
export const FLOATER_ACTIVE_SIZE = { width: 240, height: 80 };
export const DISCARD_ARM_MS = 3_000;

const ACTIVE: readonly RecordingStatus[] = ['connecting', 'recording', 'paused', 'stopping'];

/** Whole minutes, then the seconds on two digits; minutes never roll over into hours. */
export function formatFloaterTime(seconds: number): string {
  const t = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  return `${Math.floor(t / 60)}:${String(t % 60).padStart(2, '0')}`;
}

function send(action: RecordingCommand): void {
  sendRecordingCommand(action).catch((err) => console.error('[floater] sending the command failed:', err));
}

/** A press on the panel, outside its buttons, moves the window. */
function dragWindow(e: MouseEvent): void {
  if (e.button !== 0 || (e.target as HTMLElement).closest('button')) return;
  getCurrentWindow()
    .startDragging()
    .catch(() => {});
}

function WindowButtons() {
  return (
    <>
      <button
        type="button"
        title="Maximize"
        aria-label="Maximize"
        className="rounded px-1 text-[12px] text-neutral-300 hover:bg-neutral-700"
        onClick={() => void restoreMainWindow().catch((err) => console.error('[floater] restoring the main window failed:', err))}
      >
        ⛶
      </button>
      <button
        type="button"
        title="Quit VevurIviru"
        aria-label="Quit VevurIviru"
        className="rounded px-1 text-[13px] text-neutral-300 hover:bg-red-600 hover:text-white"
        onClick={() => send('quit')}
      >
        ×
      </button>
      <img src={MASCOT_PATH} alt="" width={20} height={20} className="h-5 w-5 rounded-full" />
    </>
  );
}

function DiscardButton() {
  const [armed, setArmed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const press = () => {
    if (armed) {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      setArmed(false);
      send('discard');
      return;
    }
    setArmed(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setArmed(false);
    }, DISCARD_ARM_MS);
  };
  return (
    <button
      type="button"
      title={armed ? 'Click again to confirm' : 'Discard'}
      className={'flex-1 rounded px-1 py-[2px] ' + (armed ? 'bg-red-900 text-red-200' : 'bg-neutral-800 text-red-400')}
      onClick={press}
    >
      {armed ? 'Confirm?' : 'Discard'}
    </button>
  );
}

function ActiveLayout({ status, duration }: { status: RecordingStatus; duration: number }) {
  const recording = status === 'recording';
  return (
    <div className="flex h-full flex-col justify-center gap-1 px-3">
      <div className="flex items-center gap-2">
        <span className={'h-2 w-2 rounded-full ' + (recording ? 'animate-pulse bg-red-500' : 'bg-yellow-400')} />
        <span data-testid="floater-time" className="flex-1 font-semibold tabular-nums">
          {formatFloaterTime(duration)}
        </span>
        <WindowButtons />
      </div>
      {status === 'stopping' ? (
        <div className="text-neutral-300">Finishing up…</div>
      ) : status === 'connecting' ? (
        <div className="text-neutral-300">Connecting…</div>
      ) : (
        <div className="flex gap-1">
          <button
            type="button"
            className="flex-1 rounded bg-neutral-800 px-1 py-[2px] hover:bg-neutral-700"
            onClick={() => send(recording ? 'pause' : 'resume')}
          >
            {recording ? 'Pause' : 'Resume'}
          </button>
          <button type="button" className="flex-1 rounded bg-white px-1 py-[2px] text-black" onClick={() => send('stop')}>
            Stop
          </button>
          <DiscardButton />
        </div>
      )}
    </div>
  );
}

function IdleLayout() {
  return (
    <div className="flex h-full items-center gap-2 px-2">
      <button
        type="button"
        title="Start Recording"
        aria-label="Start Recording"
        className="flex h-7 w-7 items-center justify-center rounded-full bg-app-primary"
        onClick={() => send('start')}
      >
        <Mic size={14} color="white" />
      </button>
      <span className="flex-1 whitespace-nowrap">Start Recording</span>
      <WindowButtons />
    </div>
  );
}

export function FloaterWidget() {
  const status = useRecordingStore((s) => s.status);
  const duration = useRecordingStore((s) => s.durationSeconds);
  const active = ACTIVE.includes(status);

  useEffect(() => {
    // The window is transparent: only the rounded panel shows.
    const previous = document.body.style.background;
    document.body.style.background = 'transparent';
    return () => void (document.body.style.background = previous);
  }, []);

  useEffect(() => {
    // Sized when shown (and again whenever the state changes while shown): the hidden window
    // keeps the size it was made with.
    const size = active ? FLOATER_ACTIVE_SIZE : FLOATER_IDLE_SIZE;
    const apply = () => {
      if (document.visibilityState !== 'visible') return;
      getCurrentWindow()
        .setSize(new LogicalSize(size.width, size.height))
        .catch((err) => console.error('[floater] resize failed:', err));
    };
    apply();
    document.addEventListener('visibilitychange', apply);
    return () => document.removeEventListener('visibilitychange', apply);
  }, [active]);

  return (
    <div
      data-testid="floater"
      className="h-screen w-screen select-none overflow-hidden rounded-xl border border-neutral-700 bg-neutral-900/95 text-[12px] text-neutral-100"
      onMouseDown={dragWindow}
    >
      {active ? <ActiveLayout status={status} duration={duration} /> : <IdleLayout />}
    </div>
  );
}
