// What the board shows under its tabs: placeholders while loading, the load failure, the empty
// bucket, or the shown bucket's items grouped by recording.
import { AlertCircle, CheckCircle } from 'react-feather';

import type { ActionItemBucket } from '../server/actionItems';
import { RecordingGroupCard } from './RecordingGroupCard';
import type { ActionItemGroup } from './rules';
import type { Choice } from './useChoice';

const toggled = <T,>(list: T[], value: T) => (list.includes(value) ? list.filter((v) => v !== value) : [...list, value]);

interface BoardBodyProps {
  loading: boolean;
  failed: boolean;
  itemCount: number;
  groups: ActionItemGroup[];
  bucket: ActionItemBucket;
  /** The bucket's name in the empty text. */
  bucketName: string;
  filterActive: boolean;
  choice: Choice;
  changeChoice: (change: (c: Choice) => Choice) => void;
  submitting: boolean;
  onSubmit: (group: ActionItemGroup) => void;
}

export function BoardBody(props: BoardBodyProps) {
  if (props.loading) {
    return (
      <div data-testid="board-loading" className="flex flex-col gap-3" aria-busy="true">
        {[0, 1, 2].map((i) => (
          <div key={i} className="flex animate-pulse flex-col gap-2 rounded-2xl border border-app-border bg-app-card p-4">
            <div className="h-4 w-2/3 rounded bg-app-hover" />
            <div className="h-3 w-1/3 rounded bg-app-hover" />
          </div>
        ))}
      </div>
    );
  }
  if (props.failed && props.itemCount === 0) {
    return (
      <div className="flex flex-col items-center gap-2 p-10 text-center">
        <AlertCircle size={30} color="#FF6B6B" />
        <p className="font-semibold">Couldn&apos;t load action items</p>
        <p className="text-sm text-app-text-secondary">Something went wrong loading your action items.</p>
      </div>
    );
  }
  if (props.groups.length === 0) {
    return (
      <div className="flex flex-col items-center gap-2 p-10 text-center">
        <CheckCircle size={30} color="#9AA0A8" />
        <p className="font-semibold">{`No ${props.bucketName} Action Items found`}</p>
        {props.filterActive && <p className="text-sm text-app-text-secondary">Nothing matches this date range. Try clearing the filter.</p>}
      </div>
    );
  }
  const { groups, bucket, choice, changeChoice, submitting, onSubmit } = props;
  return (
    <div className="flex flex-col gap-3">
      {groups.map((group) => (
        <RecordingGroupCard
          key={group.recordingId}
          group={group}
          bucket={bucket}
          expanded={choice.expanded.includes(group.recordingId)}
          onToggleExpanded={() => changeChoice((c) => ({ ...c, expanded: toggled(c.expanded, group.recordingId) }))}
          selectedIds={choice.selection[group.recordingId] ?? []}
          onToggleItem={(id) =>
            changeChoice((c) => ({ ...c, selection: { ...c.selection, [group.recordingId]: toggled(c.selection[group.recordingId] ?? [], id) } }))
          }
          onToggleSelectAll={() =>
            changeChoice((c) => {
              const all = group.items.flatMap((i) => (i.id === undefined ? [] : [i.id]));
              const selected = c.selection[group.recordingId] ?? [];
              const everyOne = all.every((id) => selected.includes(id));
              return { ...c, selection: { ...c.selection, [group.recordingId]: everyOne ? [] : all } };
            })
          }
          onSubmitSelection={() => onSubmit(group)}
          submitting={submitting}
        />
      ))}
    </div>
  );
}
