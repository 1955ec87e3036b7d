import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter, Route, Routes } from 'react-router';

import { installShellDouble, type ShellDouble } from '../shell/double';
import { installCloseHandler } from './closeToQuit';
import { ErrorBoundary } from './ErrorBoundary';
import { quitApp, registerSaveForExit, toggleFloater } from './quit';
import { connectRecordingStatus } from './recordingStatus';
import { ScreenHeader } from './ui/ScreenHeader';
import { installWindowOpen } from './windowOpen';

let double: ShellDouble;
beforeEach(() => {
  double = installShellDouble({ label: 'main' });
  double.handle('plugin:opener|open_url', () => null);
  double.handle('plugin:process|exit', () => null);
  for (const c of ['show', 'hide', 'set_focus', 'unminimize', 'destroy']) double.handle(`plugin:window|${c}`, () => null);
});
afterEach(() => {
  cleanup();
  double.restore();
  registerSaveForExit(async () => {});
  connectRecordingStatus(null);
  vi.useRealTimers();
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
    const order: string[] = [];
    registerSaveForExit(async () => {
      order.push('save');
    });
    await quitApp();
    const windowOps = double.calls
      .filter((c) => c.cmd.startsWith('plugin:window|'))
      .map((c) => `${(c.args as { label: string }).label}:${c.cmd.split('|')[1]}`);
    expect(windowOps).toEqual(['main:unminimize', 'main:show', 'main:set_focus', 'floater:hide']);
    expect(order).toEqual(['save']);
  });

  it('toggleFloater hides a visible floater and shows a hidden one', async () => {
    let visible = false;
    double.handle('plugin:window|is_visible', () => visible);
    await toggleFloater();
    visible = true;
    await toggleFloater();
    const ops = double.calls.filter((c) => /\|(show|hide|set_focus)$/.test(c.cmd)).map((c) => c.cmd.split('|')[1]);
    expect(ops).toEqual(['show', 'set_focus', 'hide']);
  });
});
