// The two page layouts and the main window's bottom navigation.
import { Folder, Home, Mic } from 'react-feather';
import { Outlet, useLocation, useNavigate } from 'react-router';

/** The padding around every screen. */
const SCREEN_PAD_PX = 24;
const NAV_PAD_Y_PX = 14;
const NAV_BORDER_PX = 1;
/** How far the round record button is raised above the bar's content. */
const RECORD_RAISE_PX = 40;
/** How far the raised record button reaches up over the screen above the bar: its rise less the
 *  bar's top padding and border. The screen above ends this much further up, so Home's column is
 *  drawn clear of it and a scrolled screen's last item can be scrolled clear of it. */
const RECORD_BUTTON_OVERHANG_PX = RECORD_RAISE_PX - NAV_PAD_Y_PX - NAV_BORDER_PX;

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
      <main
        data-testid="main-area"
        className={'flex-1 p-6 ' + (pathname === '/' ? 'overflow-hidden' : 'overflow-y-auto')}
        style={{ paddingBottom: SCREEN_PAD_PX + RECORD_BUTTON_OVERHANG_PX }}
      >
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
    <nav
      className="flex items-center border-y border-app-border bg-app-card px-2"
      style={{ paddingTop: NAV_PAD_Y_PX, paddingBottom: NAV_PAD_Y_PX, borderTopWidth: NAV_BORDER_PX, borderBottomWidth: NAV_BORDER_PX }}
    >
      <button type="button" className={'flex flex-1 flex-col items-center ' + item('/')} onClick={() => navigate('/')}>
        <Home size={22} />
        <span className="text-[12px]">Home</span>
      </button>
      <button
        type="button"
        title="Start Recording"
        aria-label="Start Recording"
        className="flex h-20 w-20 items-center justify-center rounded-full bg-app-primary shadow-lg hover:bg-app-primary-dark"
        style={{ marginTop: -RECORD_RAISE_PX }}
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
