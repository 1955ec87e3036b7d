// Stops an organisation admin until the organisation's storage has been chosen in the web console,
// opens the console for it, and lifts itself as soon as the server reports the choice.
import { AlertCircle, HardDrive } from 'react-feather';
import { useNavigate } from 'react-router';

import { useAuthStore } from '../../server/authStore';
import { needsStorageSetup } from '../../server/roles';
import { GateActions } from './GateActions';
import { useStorageGate, type GateView } from './useStorageGate';

export type { GateView } from './useStorageGate';

const STATUS_TEXT: Partial<Record<GateView, string>> = {
  needsChoice: "Storage isn't chosen yet. Open the Enterprise Console to choose it.",
  networkError: "Couldn't reach VevurIviru. Check your connection and try again.",
  consoleFailed: "Couldn't open the Enterprise Console. Please try again.",
};

export function EnterpriseStorageGate() {
  const token = useAuthStore((s) => s.token);
  const user = useAuthStore((s) => s.user);
  const active = !!token && needsStorageSetup(user, token);
  return active ? <ActiveGate /> : null;
}

function ActiveGate() {
  const navigate = useNavigate();
  const { view, check, chooseStorage } = useStorageGate();

  const logOut = async () => {
    await useAuthStore.getState().logout();
    navigate('/login', { replace: true });
  };

  const status = STATUS_TEXT[view];

  return (
    <div data-testid="storage-gate" className="fixed inset-0 z-[100] overflow-y-auto bg-app-bg">
      <div className="mx-auto flex min-h-full max-w-[28rem] flex-col items-center justify-center gap-4 px-6 py-10 text-center">
        <div className="flex h-[72px] w-[72px] items-center justify-center rounded-full" style={{ background: '#FFF1F1' }}>
          <HardDrive size={34} color="#FF6B6B" />
        </div>
        <h1 className="text-[22px] font-bold text-app-text">Choose Your Organization's Storage</h1>
        <p className="text-[15px] text-app-text-secondary">
          Before you can record or use VevurIviru, choose where your organization's recordings are saved: ZudavUruza (50 GB
          for the whole organization), Google Drive or OneDrive.
        </p>
        <p className="text-[15px] text-app-text-secondary">This is done once, in the Enterprise Console.</p>
        {status && (
          <div role="status" className="flex w-full items-center gap-2 rounded-[10px] p-3 text-left text-[13.5px] text-app-primary-dark" style={{ background: '#FFF1F1' }}>
            <AlertCircle size={16} color="#E85D4F" className="shrink-0" />
            <span>{status}</span>
          </div>
        )}
        <GateActions view={view} onCheck={check} onChoose={() => void chooseStorage()} />
        <button type="button" className="mt-2 text-sm text-app-text-muted" onClick={() => void logOut()}>
          Log Out
        </button>
      </div>
    </div>
  );
}
