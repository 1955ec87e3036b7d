import { currentLabel } from '../shell';

// The page frame (routes, guards, dialogs) is assembled here as the screens arrive.
export function App() {
  const floater = currentLabel() === 'floater' || window.location.hash.startsWith('#/floater');
  if (floater) {
    return <div data-testid="floater-root" className="h-full w-full" />;
  }
  return (
    <main data-testid="main-root" className="flex min-h-screen items-center justify-center bg-app-bg text-app-text">
      <p className="text-app-text-secondary">VevurIviru</p>
    </main>
  );
}
