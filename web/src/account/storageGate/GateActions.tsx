// The storage gate's buttons, which depend on where the check stands: a spinner while it
// finishes, "Try Again" first after a network error, "Choose Storage" first otherwise.
import { Spinner } from '../../ui/Spinner';
import type { GateView } from './useStorageGate';

const MAIN = 'flex h-[52px] w-full items-center justify-center rounded-2xl bg-app-primary font-bold text-white disabled:opacity-60';
const SECOND = 'h-[50px] w-full rounded-2xl border border-app-border bg-app-card font-semibold text-app-text disabled:opacity-60';

export function GateActions({ view, onCheck, onChoose }: { view: GateView; onCheck: () => void; onChoose: () => void }) {
  if (view === 'finishing') {
    return (
      <div role="status" aria-live="polite" className="flex items-center gap-2 text-app-text-secondary">
        <Spinner />
        Finishing setup…
      </div>
    );
  }
  if (view === 'networkError') {
    return (
      <div className="flex w-full flex-col gap-3">
        <button type="button" className={MAIN} onClick={onCheck}>
          Try Again
        </button>
        <button type="button" className={SECOND} onClick={onChoose}>
          Choose Storage
        </button>
      </div>
    );
  }
  return (
    <div className="flex w-full flex-col gap-3">
      <button type="button" className={MAIN} disabled={view === 'opening'} onClick={onChoose}>
        {view === 'opening' ? <Spinner /> : 'Choose Storage'}
      </button>
      <button type="button" className={SECOND} disabled={view === 'opening'} onClick={onCheck}>
        Check Again
      </button>
    </div>
  );
}
