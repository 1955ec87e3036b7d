// The floating widget: the screen of the always-on-top floater window. It mirrors the main
// window's status and duration and sends its presses back as recording commands.
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { Maximize, Mic } from 'react-feather';

import { getCurrentWindow, LogicalSize } from '../../shell';
import { MASCOT_PATH } from '../../ui/mascot';
import { useRecordingStore, type RecordingStatus } from '../state/recordingStore';
import { restoreMainWindow } from '../windows/windows';
import { sendRecordingCommand, type RecordingCommand } from './bridge';

export const FLOATER_IDLE_SIZE = { width: 190, height: 48 };
export const FLOATER_ACTIVE_SIZE = { width: 240, height: 80 };
export const DISCARD_ARM_MS = 3_000;

/** The idle panel's parts, in px, side by side in 190 px: the panel's border, its side padding, the
 *  start button, the gaps around the label, and the window buttons with the mascot. */
export const IDLE_PARTS = { border: 1, pad: 4, start: 24, gap: 4, windowButton: 14, mascotGap: 2, mascot: 20 };

/** The room left for the label "Start Recording" in the idle panel. */
export function idleLabelRoom(): number {
  const p = IDLE_PARTS;
  const windowGroup = 2 * p.windowButton + p.mascotGap + p.mascot;
  return FLOATER_IDLE_SIZE.width - 2 * p.border - 2 * p.pad - p.start - 2 * p.gap - windowGroup;
}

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

// The window buttons and the mascot, held together at their own sizes: the label beside them gives
// way first. Maximize is drawn as an icon, since a desktop's fonts may lack a symbol for it.
function WindowButtons() {
  const p = IDLE_PARTS;
  return (
    <div className="flex shrink-0 items-center">
      <button
        type="button"
        title="Maximize"
        aria-label="Maximize"
        className="flex items-center justify-center rounded text-neutral-300 hover:bg-neutral-700"
        style={{ width: p.windowButton, height: p.windowButton + 4 }}
        onClick={() => void restoreMainWindow().catch((err) => console.error('[floater] restoring the main window failed:', err))}
      >
        <Maximize size={10} aria-hidden="true" />
      </button>
      <button
        type="button"
        title="Quit VevurIviru"
        aria-label="Quit VevurIviru"
        className="flex items-center justify-center rounded text-[13px] leading-none text-neutral-300 hover:bg-red-600 hover:text-white"
        style={{ width: p.windowButton, height: p.windowButton + 4 }}
        onClick={() => send('quit')}
      >
        ×
      </button>
      <img src={MASCOT_PATH} alt="" width={p.mascot} height={p.mascot} className="shrink-0 rounded-full" style={{ width: p.mascot, height: p.mascot, marginLeft: p.mascotGap }} />
    </div>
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
  const p = IDLE_PARTS;
  return (
    <div className="flex h-full items-center" style={{ gap: p.gap, paddingLeft: p.pad, paddingRight: p.pad }}>
      <button
        type="button"
        title="Start Recording"
        aria-label="Start Recording"
        className="flex shrink-0 items-center justify-center rounded-full bg-app-primary"
        style={{ width: p.start, height: p.start }}
        onClick={() => send('start')}
      >
        <Mic size={12} color="white" />
      </button>
      <span className="min-w-0 flex-1 truncate whitespace-nowrap">Start Recording</span>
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
      style={{ borderWidth: IDLE_PARTS.border }}
      onMouseDown={dragWindow}
    >
      {active ? <ActiveLayout status={status} duration={duration} /> : <IdleLayout />}
    </div>
  );
}
