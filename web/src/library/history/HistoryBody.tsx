// What the history list shows under its search: a spinner, the load failure, no results, the
// first-recording prompt or the rows.
import { Mic, Search } from 'react-feather';

import type { RecordingRow } from '../../server/recordingTypes';
import { Spinner } from '../../ui/Spinner';
import type { RecordingSection } from '../widgets/RecordingRowMenu';
import { RowCard } from './RowCard';

interface HistoryBodyProps {
  loading: boolean;
  failed: boolean;
  /** Every listed row, before the search. */
  rowCount: number;
  shown: RecordingRow[];
  searching: boolean;
  onStart: () => void;
  onOpen: (row: RecordingRow) => void;
  onSection: (row: RecordingRow, section: RecordingSection) => void;
  onDelete: (row: RecordingRow) => void;
  onShare: (row: RecordingRow) => void;
}

export function HistoryBody(p: HistoryBodyProps) {
  if (p.loading) {
    return (
      <div className="flex justify-center p-10">
        <Spinner size={28} />
      </div>
    );
  }
  if (p.rowCount === 0 && p.failed) return <p className="p-6 text-center text-app-text-secondary">Could not load recordings.</p>;
  if (p.shown.length === 0 && p.searching) {
    return (
      <div className="flex flex-col items-center gap-2 p-10 text-center">
        <Search size={32} className="text-app-text-secondary" />
        <p className="font-semibold">No results found</p>
        <p className="text-app-text-secondary">Try adjusting your search</p>
      </div>
    );
  }
  if (p.shown.length === 0) {
    return (
      <div className="flex flex-col items-center gap-2 p-10 text-center">
        <Mic size={32} className="text-app-primary" />
        <p className="font-semibold">No recordings yet</p>
        <p className="text-app-text-secondary">Start recording your first meeting</p>
        <button type="button" className="mt-2 rounded-full bg-app-primary px-6 py-2 font-semibold text-white" onClick={p.onStart}>
          Start Recording
        </button>
      </div>
    );
  }
  return (
    <>
      {p.failed && <p className="mb-2 text-sm text-app-primary-dark">Couldn&apos;t reach your account — showing recordings saved on this device.</p>}
      <ul className="flex flex-col gap-3" data-testid="recording-list">
        {p.shown.map((row) => (
          <RowCard
            key={`${row.pending_sync ? 'p' : 's'}:${String(row.id)}`}
            row={row}
            onOpen={() => p.onOpen(row)}
            onSection={(s) => p.onSection(row, s)}
            onDelete={() => p.onDelete(row)}
            onShare={() => p.onShare(row)}
          />
        ))}
      </ul>
    </>
  );
}
