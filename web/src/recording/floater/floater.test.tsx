// The cross-window bridge, the window moves around the floater, the minimise watcher and the
// widget, against the shell double's windows.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installShellDouble, type ShellDouble } from '../../shell/double';
import { recordingController } from '../session/recorder';
import { useRecordingStore } from '../state/recordingStore';
import { minimizeMainToFloater, restoreMainWindow } from '../windows/windows';
import { resetRecordingBridgeForTests, startRecordingBridge } from './bridge';
import { FLOATER_ACTIVE_SIZE, FLOATER_IDLE_SIZE, FloaterWidget, formatFloaterTime, IDLE_PARTS, idleLabelRoom } from './FloaterWidget';
import { resetMinimizeWatcherForTests, watchMainMinimize } from './minimizeWatcher';

let double: ShellDouble;
const win = (label: string) => double.windows.get(label)!;
const emitted = (event: string) =>
  double
    .callsTo('plugin:event|emit')
    .map((c) => c.args as { event: string; payload: unknown })
    .filter((a) => a.event === event)
    .map((a) => a.payload);

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  resetRecordingBridgeForTests();
  resetMinimizeWatcherForTests();
  useRecordingStore.getState().reset();
});
afterEach(() => {
  cleanup();
  resetRecordingBridgeForTests();
  resetMinimizeWatcherForTests();
  double?.restore();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('formatFloaterTime', () => {
  it.each([
    [0, '0:00'],
    [65, '1:05'],
    [4_503, '75:03'],
    [-3, '0:00'],
  ])('%i s -> %s', (s, text) => expect(formatFloaterTime(s)).toBe(text));
});

describe('bridge in the main window', () => {
  beforeEach(async () => {
    double = installShellDouble({ label: 'main' });
    await startRecordingBridge('main');
  });

  it('publishes status and duration when either changes, and nothing for other store changes', () => {
    const store = useRecordingStore.getState();
    store.setStatus('recording');
    store.setDuration(7);
    store.pushAudioLevel(0.4);
    store.setInterim('hello');
    store.appendFinal('hello there', { text: 'hello there', start: 0, end: 1 });
    store.setDuration(7);
    expect(emitted('recording://state')).toEqual([
      { status: 'recording', durationSeconds: 0 },
      { status: 'recording', durationSeconds: 7 },
    ]);
  });

  it('acts on commands from main and floater; ignores other windows and unknown actions', async () => {
    const pause = vi.spyOn(recordingController, 'pause').mockImplementation(() => {});
    const discard = vi.spyOn(recordingController, 'discard').mockResolvedValue();
    const start = vi.spyOn(recordingController, 'start').mockResolvedValue();
    win('main').minimized = true;
    double.emitFromNative('recording://command', { action: 'pause' }, 'floater');
    double.emitFromNative('recording://command', { action: 'pause' }, 'settings-popup');
    double.emitFromNative('recording://command', { action: 'explode' }, 'floater');
    double.emitFromNative('recording://command', null, 'floater');
    double.emitFromNative('recording://command', { action: 'start' }, 'main');
    window.location.hash = '#/recording';
    double.emitFromNative('recording://command', { action: 'discard' }, 'floater');
    await vi.waitFor(() => expect(window.location.hash).toBe('#/'));
    // A start brings a minimised main window forward first (the microphone needs a page on screen).
    expect(win('main').minimized).toBe(false);
    expect([pause.mock.calls.length, start.mock.calls.length, discard.mock.calls.length]).toEqual([1, 1, 1]);
    expect(console.warn).toHaveBeenCalledWith('[floater] unknown recording command ignored:', 'explode');
  });

  it.each([
    ['idle', '#/'],
    ['reviewing', '#/recording'],
  ] as const)('Stop goes Home only once the background save has handed over: settled %s -> %s', async (settled, hash) => {
    const store = useRecordingStore.getState();
    vi.spyOn(recordingController, 'stopAndAutoSave').mockImplementation(async () => store.setStatus('finalizing'));
    store.setStatus('recording');
    window.location.hash = '#/recording';
    double.emitFromNative('recording://command', { action: 'stop' }, 'floater');
    await vi.waitFor(() => expect(useRecordingStore.getState().status).toBe('finalizing'));
    // While the session is held, the route guard would bring a Home move straight back.
    await new Promise((r) => setTimeout(r, 0));
    expect(window.location.hash).toBe('#/recording');
    store.setStatus(settled);
    await vi.waitFor(() => expect(window.location.hash).toBe(hash));
  });
});

describe('bridge in the floater', () => {
  beforeEach(async () => {
    double = installShellDouble({ label: 'floater' });
    await startRecordingBridge('floater');
  });

  it('mirrors state only from main', () => {
    double.emitFromNative('recording://state', { status: 'paused', durationSeconds: 12 }, 'main');
    expect(useRecordingStore.getState()).toMatchObject({ status: 'paused', durationSeconds: 12 });
    double.emitFromNative('recording://state', { status: 'idle', durationSeconds: 0 }, 'intruder');
    double.emitFromNative('recording://state', { status: 'idle' }, 'main');
    expect(useRecordingStore.getState()).toMatchObject({ status: 'paused', durationSeconds: 12 });
    expect(emitted('recording://state')).toEqual([]);
  });
});

describe('window moves', () => {
  beforeEach(() => {
    double = installShellDouble({ label: 'main' });
  });

  it('shrinking shows and focuses the floater, then hides main', async () => {
    await minimizeMainToFloater();
    expect([win('floater').visible, win('floater').focused, win('main').visible]).toEqual([true, true, false]);
  });

  it('leaves main open when the floater cannot be shown', async () => {
    double.handle('plugin:window|show', () => {
      throw 'no display';
    });
    await minimizeMainToFloater();
    expect(win('main').visible).toBe(true);
    expect(console.error).toHaveBeenCalledWith(
      '[floater] minimizeMainToFloater: failed to show floater — leaving main window open:',
      expect.anything(),
    );
  });

  it('after a discard the floater goes only when main is in view', async () => {
    const { hideFloaterIfMainVisible } = await import('../windows/windows');
    win('floater').visible = true;
    win('main').minimized = true;
    await hideFloaterIfMainVisible();
    expect(win('floater').visible).toBe(true);
    win('main').minimized = false;
    await hideFloaterIfMainVisible();
    expect(win('floater').visible).toBe(false);
  });

  it('Maximize in the floater brings main forward and hides the floater', async () => {
    double.setLabel('floater');
    Object.assign(win('main'), { visible: false, minimized: true, focused: false });
    win('floater').visible = true;
    await restoreMainWindow();
    expect(win('main')).toMatchObject({ visible: true, minimized: false, focused: true });
    expect(win('floater').visible).toBe(false);
  });
});

describe('minimise watcher', () => {
  let signedIn = true;
  beforeEach(async () => {
    double = installShellDouble({ label: 'main' });
    signedIn = true;
    await watchMainMinimize(() => signedIn);
  });
  const minimise = (minimized: boolean) => {
    win('main').minimized = minimized;
    double.emitFromNative('window://resized', win('main').size, 'main');
  };

  it('shows the floater while main is minimised and hides only the one it showed', async () => {
    minimise(true);
    await vi.waitFor(() => expect(win('floater').visible).toBe(true));
    minimise(false);
    await vi.waitFor(() => expect(win('floater').visible).toBe(false));
    // A floater the user opened stays when main comes back.
    win('floater').visible = true;
    minimise(false);
    await new Promise((r) => setTimeout(r, 10));
    expect(win('floater').visible).toBe(true);
  });

  it('does nothing while signed out', async () => {
    signedIn = false;
    minimise(true);
    await new Promise((r) => setTimeout(r, 10));
    expect(win('floater').visible).toBe(false);
  });
});

describe('FloaterWidget', () => {
  beforeEach(() => {
    double = installShellDouble({ label: 'floater' });
  });
  const commands = () => emitted('recording://command').map((p) => (p as { action: string }).action);

  it('sizes itself by status; idle while the main window reviews', async () => {
    render(<FloaterWidget />);
    await vi.waitFor(() => expect(win('floater').size).toEqual(FLOATER_IDLE_SIZE));
    act(() => useRecordingStore.setState({ status: 'recording', durationSeconds: 4_503 }));
    await vi.waitFor(() => expect(win('floater').size).toEqual(FLOATER_ACTIVE_SIZE));
    expect(screen.getByTestId('floater-time').textContent).toBe('75:03');
    act(() => useRecordingStore.setState({ status: 'reviewing' }));
    await vi.waitFor(() => expect(win('floater').size).toEqual(FLOATER_IDLE_SIZE));
    fireEvent.click(screen.getByTitle('Start Recording'));
    await vi.waitFor(() => expect(commands()).toEqual(['start']));
  });

  it('Discard needs a second press within 3 s', async () => {
    vi.useFakeTimers();
    useRecordingStore.setState({ status: 'recording', durationSeconds: 3 });
    render(<FloaterWidget />);
    fireEvent.click(screen.getByText('Discard'));
    expect(screen.getByText('Confirm?').getAttribute('title')).toBe('Click again to confirm');
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    expect(screen.getByText('Discard')).toBeTruthy();
    fireEvent.click(screen.getByText('Discard'));
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    fireEvent.click(screen.getByText('Confirm?'));
    fireEvent.click(screen.getByText('Pause'));
    fireEvent.click(screen.getByText('Stop'));
    fireEvent.click(screen.getByTitle('Quit VevurIviru'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(commands()).toEqual(['discard', 'pause', 'stop', 'quit']);
  });

  // A desktop whose fonts lack a symbol drew Maximize as an empty box: it is an icon in both layouts.
  it.each(['idle', 'recording'] as const)('Maximize is an icon with its name and tooltip (%s)', (status) => {
    useRecordingStore.setState({ status, durationSeconds: 0 });
    render(<FloaterWidget />);
    const maximize = screen.getByRole('button', { name: 'Maximize' });
    expect(maximize.getAttribute('title')).toBe('Maximize');
    expect(maximize.querySelector('svg')).not.toBeNull();
    expect(maximize.textContent).toBe('');
  });

  // The idle panel is 190 px wide. "Start Recording" at 12 px is 94 px wide in DejaVu Sans (the
  // widest of the page's fonts, a default desktop's sans; from its advance widths), and the mascot
  // at the right end was cut off when the parts beside it took more than their share.
  it('the idle panel holds its parts at their sizes with room for the label in the widest font', () => {
    useRecordingStore.setState({ status: 'idle', durationSeconds: 0 });
    render(<FloaterWidget />);
    expect(idleLabelRoom()).toBeGreaterThanOrEqual(94);
    const start = screen.getByRole('button', { name: 'Start Recording' });
    const row = start.parentElement!;
    expect(row.style.paddingLeft).toBe(`${IDLE_PARTS.pad}px`);
    expect(row.style.gap).toBe(`${IDLE_PARTS.gap}px`);
    expect(start.style.width).toBe(`${IDLE_PARTS.start}px`);
    expect(screen.getByTestId('floater').style.borderWidth).toBe(`${IDLE_PARTS.border}px`);
    for (const name of ['Maximize', 'Quit VevurIviru']) expect(screen.getByRole('button', { name }).style.width).toBe(`${IDLE_PARTS.windowButton}px`);
    const mascot = row.querySelector('img')!;
    expect([mascot.style.width, mascot.style.marginLeft]).toEqual([`${IDLE_PARTS.mascot}px`, `${IDLE_PARTS.mascotGap}px`]);
    // The label gives way, never the mascot or the buttons.
    expect(row.querySelector('span')!.className).toMatch(/\bmin-w-0\b.*\btruncate\b/);
  });

});
