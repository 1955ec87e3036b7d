// The two page layouts and the main window's bottom navigation.
import { Folder, Home, Mic } from 'react-feather';
import { Outlet, useLocation, useNavigate } from 'react-router';

type StartRecording = () => void;

// The recorder plugs in the action of the round record button; until it does the button only
// opens the recording screen.
let startRecordingFromAnywhere: StartRecording | null = null;
export function setStartRecordingAction(action: StartRecording | null): void {
  startRecordingFromAnywhere = action;
}

export function MainLayout() {
  const { pathname } = useLocation();
  return (
    <div className="flex h-screen flex-col bg-app-bg">
      <main data-testid="main-area" className={'flex-1 p-6 ' + (pathname === '/' ? 'overflow-hidden' : 'overflow-y-auto')}>
        <Outlet />
      </main>
      <BottomNav />
    </div>
  );
}

export function PlainLayout() {
  return (
    <div className="flex h-screen flex-col bg-app-bg">
      <main data-testid="main-area" className="flex-1 overflow-y-auto p-6">
        <Outlet />
      </main>
    </div>
  );
}

export function BottomNav() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const item = (path: string) => (pathname === path ? 'text-app-primary' : 'text-app-text-secondary');
  return (
    <nav className="flex items-center border-y border-app-border bg-app-card px-2 py-[14px]">
      <button type="button" className={'flex flex-1 flex-col items-center ' + item('/')} onClick={() => navigate('/')}>
        <Home size={22} />
        <span className="text-[12px]">Home</span>
      </button>
      <button
        type="button"
        title="Start Recording"
        aria-label="Start Recording"
        className="-mt-10 flex h-20 w-20 items-center justify-center rounded-full bg-app-primary shadow-lg hover:bg-app-primary-dark"
        onClick={() => (startRecordingFromAnywhere ? startRecordingFromAnywhere() : navigate('/recording'))}
      >
        <Mic size={32} color="white" />
      </button>
      <button
        type="button"
        className={'flex flex-1 flex-col items-center ' + item('/history')}
        onClick={() => navigate('/history')}
      >
        <Folder size={22} />
        <span className="text-[12px]">History</span>
      </button>
    </nav>
  );
}
