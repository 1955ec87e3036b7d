import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { MemoryRouter, Route, Routes, useLocation, useNavigate, useNavigationType } from 'react-router';

import { connectRecordingStatus, type RecordingStatus } from '../lib/recordingStatus';
import { useAuthStore } from '../server/authStore';
import { installShellDouble, type ShellDouble } from '../shell/double';
import { RecordingRouteGuard, RequireAuth } from './guards';

function Where() {
  const { pathname } = useLocation();
  const type = useNavigationType();
  return <div data-testid="where">{`${pathname} ${type}`}</div>;
}

let go: (path: string) => void = () => {};
function Navigator() {
  const navigate = useNavigate();
  go = (p) => navigate(p);
  return null;
}

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <RecordingRouteGuard />
      <Navigator />
      <Where />
      <Routes>
        <Route path="/login" element={<p>login</p>} />
        <Route path="/contact-us" element={<p>contact</p>} />
        <Route element={<RequireAuth />}>
          <Route path="/" element={<p>home</p>} />
          <Route path="/history" element={<p>history</p>} />
          <Route path="/recording" element={<p>recording</p>} />
        </Route>
      </Routes>
    </MemoryRouter>,
  );
}

const where = () => screen.getByTestId('where').textContent;

let double: ShellDouble;
let status: RecordingStatus = 'idle';
const listeners = new Set<() => void>();
function setStatus(s: RecordingStatus) {
  status = s;
  act(() => listeners.forEach((l) => l()));
}

beforeEach(() => {
  double = installShellDouble({ label: 'main' });
  status = 'idle';
  connectRecordingStatus({
    getStatus: () => status,
    subscribe: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  });
});
afterEach(() => {
  cleanup();
  connectRecordingStatus(null);
  double.restore();
  useAuthStore.setState({ token: null, user: null, hydrated: false });
});

describe('RequireAuth', () => {
  it('shows the start screen before hydration, then replaces the entry with /login when there is no token', () => {
    renderAt('/history');
    expect(screen.queryByText('history')).toBeNull();
    expect(screen.getByTestId('start-screen')).toBeTruthy();
    expect(where()).toBe('/history POP');
    act(() => useAuthStore.setState({ hydrated: true }));
    expect(where()).toBe('/login REPLACE');
    expect(screen.getByText('login')).toBeTruthy();
    expect(screen.queryByTestId('start-screen')).toBeNull();
  });

  it('renders the screen once hydrated with a token', () => {
    useAuthStore.setState({ token: 't', user: { id: 1 }, hydrated: true });
    renderAt('/history');
    expect(screen.getByText('history')).toBeTruthy();
  });
});

describe('RecordingRouteGuard', () => {
  beforeEach(() => useAuthStore.setState({ token: 't', user: { id: 1 }, hydrated: true }));

  it.each<RecordingStatus>(['connecting', 'recording', 'paused', 'stopping', 'reviewing', 'finalizing'])(
    'status %s pulls the main window to /recording, except from /contact-us',
    (s) => {
      renderAt('/');
      setStatus(s);
      expect(where()).toBe('/recording PUSH');
      act(() => go('/history'));
      expect(where()).toBe('/recording PUSH');
      act(() => go('/contact-us'));
      expect(where()).toBe('/contact-us PUSH');
    },
  );

  it('idle leaves every route alone', () => {
    renderAt('/history');
    setStatus('idle');
    expect(where()).toBe('/history POP');
  });

  it('never navigates in the floater', () => {
    double.setLabel('floater');
    renderAt('/history');
    setStatus('recording');
    act(() => go('/'));
    expect(where()).toBe('/ PUSH');
  });
});
