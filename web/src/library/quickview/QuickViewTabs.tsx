// The quick view's tabs other than the assistant: summary, action items, speakers and transcript.
import { CheckSquare, Users } from 'react-feather';

import type { TranscriptSegment } from '../../server/transcript';
import type { RegenerateKind } from '../common/regenerate';
import { formatMmSs } from '../common/rules';
import { MarkdownLiteText } from '../widgets/markdown';

export interface Regenerating {
  busy: RegenerateKind | null;
  /** No transcript to generate from. */
  empty: boolean;
  regenerate: (kind: RegenerateKind) => Promise<void>;
}

function RegenerateButton({ kind, gen }: { kind: RegenerateKind; gen: Regenerating }) {
  return (
    <div className="mb-2 flex justify-end">
      <button
        type="button"
        disabled={gen.busy !== null || gen.empty}
        className="rounded-md border border-app-border px-3 py-1 text-sm disabled:opacity-50"
        onClick={() => void gen.regenerate(kind)}
      >
        {gen.busy === kind ? 'Regenerating…' : 'Regenerate'}
      </button>
    </div>
  );
}

export function SummaryTab({ summary, gen }: { summary: string | null; gen: Regenerating }) {
  return (
    <>
      <RegenerateButton kind="summary" gen={gen} />
      <div className="rounded-lg bg-app-bg p-3" data-testid="summary-box">
        {summary ? <MarkdownLiteText text={summary} /> : <p className="text-app-text-secondary">No summary available</p>}
      </div>
    </>
  );
}

export function ActionsTab({ actionItems, gen }: { actionItems: string[]; gen: Regenerating }) {
  return (
    <>
      <RegenerateButton kind="action-items" gen={gen} />
      <div className="rounded-lg bg-app-bg p-3">
        {actionItems.length === 0 ? (
          <p className="text-app-text-secondary">No action items found</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {actionItems.map((item, i) => (
              <li key={i} className="flex items-start gap-2">
                <CheckSquare size={16} className="mt-1 shrink-0" />
                <MarkdownLiteText text={item} />
              </li>
            ))}
          </ul>
        )}
      </div>
    </>
  );
}

export function SpeakersTab({ speakers, onRename }: { speakers: string[]; onRename: () => void }) {
  return (
    <>
      <div className="mb-2 flex justify-end">
        <button type="button" disabled={speakers.length === 0} className="rounded-md border border-app-border px-3 py-1 text-sm disabled:opacity-50" onClick={onRename}>
          Rename
        </button>
      </div>
      {speakers.length === 0 ? (
        <p className="text-app-text-secondary">No speakers identified</p>
      ) : (
        <ul className="flex flex-col gap-2" data-testid="speaker-list">
          {speakers.map((s) => (
            <li key={s} className="flex items-center gap-2">
              <Users size={16} /> {s}
            </li>
          ))}
        </ul>
      )}
    </>
  );
}

export function TranscriptTab({ segments }: { segments: TranscriptSegment[] }) {
  return segments.length === 0 ? (
    <p className="text-app-text-secondary">No transcript available</p>
  ) : (
    <ul className="flex flex-col gap-2" data-testid="transcript-lines">
      {segments.map((s, i) => (
        <li key={i} className="flex gap-3">
          {typeof s.start === 'number' && <span className="w-12 shrink-0 text-sm text-app-text-secondary">{formatMmSs(s.start)}</span>}
          <span>
            {s.speaker !== undefined && s.speaker !== null && s.speaker !== '' && <strong className="mr-1">{String(s.speaker)}</strong>}
            {s.text}
          </span>
        </li>
      ))}
    </ul>
  );
}
