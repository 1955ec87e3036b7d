// Route guards: sign-in required, and the recording screen that an active recording pins the
// main window to.
import { useEffect } from 'react';
import { Navigate, Outlet, useLocation, useNavigate } from 'react-router';

import logoSvg from '../assets/logo.svg?raw';
import { isActiveRecordingStatus, useRecordingStatus } from '../lib/recordingStatus';
import { useAuthStore } from '../server/authStore';
import { currentLabel } from '../shell';

/**
 * What the window shows while the stored session is read (the keyring may take a while, or ask
 * the user to unlock it): the logo on the app's background, the same for a signed-in and a
 * signed-out user, so neither sees the other's screen flash by. index.html draws it too, before
 * the script has run.
 */
export function StartScreen() {
  return (
    // The logo inline, as index.html draws the screen before the script runs (the file is ours).
    <div
      data-testid="start-screen"
      className="flex h-screen items-center justify-center bg-app-bg"
      dangerouslySetInnerHTML={{ __html: logoSvg }}
    />
  );
}

export function RequireAuth() {
  const token = useAuthStore((s) => s.token);
  const hydrated = useAuthStore((s) => s.hydrated);
  if (!hydrated) return <StartScreen />;
  if (!token) return <Navigate to="/login" replace />;
  return <Outlet />;
}

/** Paths an active recording leaves the main window on. */
const ALLOWED_WHILE_RECORDING = new Set(['/recording', '/contact-us']);

export function RecordingRouteGuard() {
  const main = currentLabel() === 'main';
  return main ? <MainRecordingRouteGuard /> : null;
}

function MainRecordingRouteGuard() {
  const status = useRecordingStatus();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  useEffect(() => {
    if (isActiveRecordingStatus(status) && !ALLOWED_WHILE_RECORDING.has(pathname)) navigate('/recording');
  }, [status, pathname, navigate]);
  return null;
}
