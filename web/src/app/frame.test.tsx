import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter, Route, Routes } from 'react-router';

import { quitApp, registerSaveForExit, toggleFloater } from '../lib/quit';
import { connectRecordingStatus } from '../lib/recordingStatus';
import { installShellDouble, type ShellDouble } from '../shell/double';
import { ScreenHeader } from '../ui/ScreenHeader';
import { installCloseHandler } from './closeToQuit';
import { MainLayout } from './layouts';
import { ErrorBoundary } from './ErrorBoundary';
import { installWindowOpen } from './windowOpen';

let double: ShellDouble;
beforeEach(() => {
  double = installShellDouble({ label: 'main' });
  double.handle('plugin:opener|open_url', () => null);
  double.handle('plugin:process|exit', () => null);
});
afterEach(() => {
  cleanup();
  double.restore();
  registerSaveForExit(async () => {});
  connectRecordingStatus(null);
  vi.useRealTimers();
});

// The round record button rises out of the bar over the screen above it. Home (drawn to fit) and
// Settings (scrolled) both end above the part it covers, besides their usual padding.
describe('MainLayout', () => {
  it.each(['/', '/settings'])('on "%s" the screen ends above the raised record button', (path) => {
    render(
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route element={<MainLayout />}>
            <Route path={path} element={<p>screen</p>} />
          </Route>
        </Routes>
      </MemoryRouter>,
    );
    const px = (v: string) => Number(/^(-?\d+(?:\.\d+)?)px$/.exec(v)?.[1] ?? NaN);
    const nav = screen.getByRole('navigation');
    const button = screen.getByRole('button', { name: 'Start Recording' });
    const overhang = -px(button.style.marginTop) - px(nav.style.paddingTop) - px(nav.style.borderTopWidth);
    expect(overhang).toBeGreaterThan(0);
    expect(px(screen.getByTestId('main-area').style.paddingBottom)).toBeGreaterThanOrEqual(24 + overhang);
  });
});

describe('window.open', () => {
  it('sends a URL to the system opener and always returns null; an empty URL opens nothing', () => {
    installWindowOpen();
    expect(window.open('')).toBeNull();
    expect(window.open()).toBeNull();
    expect(double.callsTo('plugin:opener|open_url')).toHaveLength(0);
    expect(window.open(new URL('https://example.com/a b'), '_blank')).toBeNull();
    expect(double.callsTo('plugin:opener|open_url').map((c) => c.args)).toEqual([{ url: 'https://example.com/a%20b' }]);
  });
});

describe('ErrorBoundary', () => {
  it('shows the failure with "Try again", which renders the children again', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    // jsdom reports the render failure as an uncaught page error too; that report is expected.
    const quiet = (e: Event) => e.preventDefault();
    window.addEventListener('error', quiet);
    let fail = true;
    function Fragile() {
      if (fail) throw new Error('kaboom');
      return <p>fine</p>;
    }
    render(
      <ErrorBoundary>
        <Fragile />
      </ErrorBoundary>,
    );
    expect(screen.getByText('Something went wrong')).toBeTruthy();
    expect(screen.getByText('kaboom')).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith('[error-boundary]', expect.any(Error), expect.any(String));
    fail = false;
    fireEvent.click(screen.getByText('Try again'));
    expect(screen.getByText('fine')).toBeTruthy();
    window.removeEventListener('error', quiet);
  });
});

describe('ScreenHeader', () => {
  it('goes one entry back without onBack; a given onBack replaces that', () => {
    function Page() {
      const [backs, setBacks] = useState(0);
      return (
        <>
          <ScreenHeader title="Own" size={28} onBack={() => setBacks((b) => b + 1)} />
          <p>backs {backs}</p>
        </>
      );
    }
    render(
      <MemoryRouter initialEntries={['/', '/account']} initialIndex={1}>
        <Routes>
          <Route path="/" element={<p>home</p>} />
          <Route path="/account" element={<ScreenHeader title="Account" />} />
          <Route path="/own" element={<Page />} />
        </Routes>
      </MemoryRouter>,
    );
    fireEvent.click(screen.getByLabelText('Back'));
    expect(screen.getByText('home')).toBeTruthy();
    cleanup();
    render(
      <MemoryRouter initialEntries={['/own']}>
        <Routes>
          <Route path="/own" element={<Page />} />
        </Routes>
      </MemoryRouter>,
    );
    expect(screen.getByText('Own').style.fontSize).toBe('28px');
    fireEvent.click(screen.getByLabelText('Back'));
    expect(screen.getByText('backs 1')).toBeTruthy();
  });
});

describe('quit flow', () => {
  it('a close request on main is prevented and runs the quit flow, which exits with code 0', async () => {
    await installCloseHandler();
    await installCloseHandler();
    expect(double.callsTo('plugin:event|listen')).toHaveLength(1);
    double.emitFromNative('window://close-requested', {}, 'main');
    await vi.waitFor(() => expect(double.callsTo('plugin:process|exit')).toHaveLength(1));
    expect(double.callsTo('plugin:process|exit')[0].args).toEqual({ code: 0 });
    expect(double.callsTo('plugin:window|destroy')).toHaveLength(0);
  });

  it('waits for the save for exit, but no longer than the time-out', async () => {
    vi.useFakeTimers();
    let finish: () => void = () => {};
    registerSaveForExit(() => new Promise<void>((r) => (finish = r)));
    const done = quitApp();
    await vi.advanceTimersByTimeAsync(29_999);
    expect(double.callsTo('plugin:process|exit')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(double.callsTo('plugin:process|exit')).toHaveLength(1);
    finish();
  });

  it('exits as soon as the save ends, and after a failed save', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    registerSaveForExit(() => Promise.reject(new Error('disk full')));
    await quitApp();
    expect(double.callsTo('plugin:process|exit')).toHaveLength(1);
    expect(console.error).toHaveBeenCalled();
  });

  it('while recording, brings main forward and hides the floater before saving', async () => {
    connectRecordingStatus({ getStatus: () => 'recording', subscribe: () => () => {} });
    Object.assign(double.windows.get('main')!, { visible: false, minimized: true, focused: false });
    double.windows.get('floater')!.visible = true;
    const atSave: unknown[] = [];
    registerSaveForExit(async () => {
      atSave.push({ main: { ...double.windows.get('main')! }, floaterVisible: double.windows.get('floater')!.visible });
    });
    await quitApp();
    expect(atSave).toEqual([{ main: expect.objectContaining({ visible: true, minimized: false, focused: true }), floaterVisible: false }]);
    expect(double.callsTo('plugin:process|exit')).toHaveLength(1);
  });

  it('toggleFloater shows and focuses a hidden floater and hides a visible one', async () => {
    const floater = double.windows.get('floater')!;
    await toggleFloater();
    expect([floater.visible, floater.focused]).toEqual([true, true]);
    await toggleFloater();
    expect(floater.visible).toBe(false);
  });
});

describe('tray', () => {
  it('three items in order, no menu on a left click; a released left click shows main; Quit exits', async () => {
    const { setupTray } = await import('./tray');
    double.handle('plugin:app|default_window_icon', () => ({ width: 1, height: 1, rgba: [255, 0, 0, 255] }));
    await setupTray();
    await setupTray();
    const [tray] = double.trays();
    expect(double.trays()).toHaveLength(1);
    expect(tray.showMenuOnLeftClick).toBe(false);
    expect(tray.icon).toBeTruthy();
    expect(double.menuItems(tray.menu!).map((i) => [i.id, i.text, i.enabled])).toEqual([
      ['show', 'Show', true],
      ['toggle-floater', 'Show/hide floating widget', true],
      ['quit', 'Quit', true],
    ]);

    const main = double.windows.get('main')!;
    Object.assign(main, { visible: false, focused: false });
    double.clickTray(tray.id, { button: 'Right' });
    double.clickTray(tray.id, { buttonState: 'Down' });
    await new Promise((r) => setTimeout(r, 0));
    expect(main.visible).toBe(false);
    double.clickTray(tray.id);
    await vi.waitFor(() => expect([main.visible, main.focused]).toEqual([true, true]));

    double.clickMenuItem('toggle-floater');
    await vi.waitFor(() => expect(double.windows.get('floater')!.visible).toBe(true));
    double.clickMenuItem('quit');
    await vi.waitFor(() => expect(double.callsTo('plugin:process|exit')).toHaveLength(1));
  });

  it('a failed set-up reaches the caller and is not tried again', async () => {
    vi.resetModules();
    const fresh = await import('../shell/double');
    const d = fresh.installShellDouble({ label: 'main' });
    d.setTrayAvailable(false);
    const { setupTray } = await import('./tray');
    await expect(setupTray()).rejects.toMatch(/no StatusNotifierWatcher/);
    d.setTrayAvailable(true);
    await setupTray();
    expect(d.trays()).toHaveLength(0);
    d.restore();
  });
});
