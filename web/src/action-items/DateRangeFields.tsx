// The custom due-date range: a start and an end date, each kept within the bucket's bounds and on
// its side of the other.
import { formatLocalYmd, type DueDateBounds, type DueDateFilter } from './dates';

const FIELD = 'rounded-lg border border-app-border bg-app-card px-3 py-2';

const ymdOrEmpty = (d: Date | null) => (d ? formatLocalYmd(d) : '');

interface DateRangeFieldsProps extends DueDateBounds {
  working: DueDateFilter;
  onStart: (text: string) => void;
  onEnd: (text: string) => void;
}

export function DateRangeFields({ working, earliest, latest, onStart, onEnd }: DateRangeFieldsProps) {
  return (
    <div className="flex gap-3">
      <label className="flex flex-1 flex-col gap-1 text-sm">
        Start Date
        <input
          type="date"
          className={FIELD}
          value={ymdOrEmpty(working.startDate)}
          min={earliest ? formatLocalYmd(earliest) : undefined}
          max={ymdOrEmpty(working.endDate ?? latest) || undefined}
          onChange={(e) => onStart(e.target.value)}
        />
      </label>
      <label className="flex flex-1 flex-col gap-1 text-sm">
        End Date
        <input
          type="date"
          className={FIELD}
          value={ymdOrEmpty(working.endDate)}
          min={ymdOrEmpty(working.startDate ?? earliest) || undefined}
          max={latest ? formatLocalYmd(latest) : undefined}
          onChange={(e) => onEnd(e.target.value)}
        />
      </label>
    </div>
  );
}
