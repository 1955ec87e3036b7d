// The due-date filter of one bucket: "Due Today" or a custom range within the bucket's bounds,
// edited as a working copy that only "Apply Filter" hands back.
import { useState } from 'react';
import { X } from 'react-feather';

import type { ActionItemBucket } from '../server/actionItems';
import { dueDateBounds, EMPTY_FILTER, parseLocalYmd, startOfLocalDay, type DueDateFilter, type QuickFilter } from './dates';
import { DateRangeFields } from './DateRangeFields';
import { BUCKET_WORDS } from './rules';
import { ModalLayer } from '../ui/ModalLayer';

export interface DueDateFilterDialogProps {
  bucket: ActionItemBucket;
  organizationCreatedAt: string | null;
  value: DueDateFilter;
  onClose: () => void;
  onApply: (filter: DueDateFilter) => void;
  onClear: () => void;
}

function QuickChip({ label, pressed, onPress }: { label: string; pressed: boolean; onPress: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={pressed}
      onClick={onPress}
      className={'rounded-full px-4 py-2 text-sm ' + (pressed ? 'bg-app-primary font-semibold text-white' : 'border border-app-border bg-app-card hover:bg-app-hover')}
    >
      {label}
    </button>
  );
}

export function DueDateFilterDialog({ bucket, organizationCreatedAt, value, onClose, onApply, onClear }: DueDateFilterDialogProps) {
  const [working, setWorking] = useState(value);
  // A new filter passed in replaces the working copy.
  const [basis, setBasis] = useState(value);
  if (basis !== value) {
    setBasis(value);
    setWorking(value);
  }
  const { earliest, latest } = dueDateBounds(bucket, organizationCreatedAt, new Date());
  const tab = BUCKET_WORDS[bucket].tab;
  const empty = working.quick === null && !working.startDate && !working.endDate;

  function pressQuick(quick: QuickFilter) {
    if (working.quick === quick) setWorking(EMPTY_FILTER);
    else if (quick === 'custom') setWorking({ ...working, quick });
    else setWorking({ quick, startDate: null, endDate: null });
  }
  function changeStart(text: string) {
    const startDate = text ? parseLocalYmd(text) : null;
    const endDate = startDate && working.endDate && startOfLocalDay(working.endDate) < startDate ? null : working.endDate;
    setWorking({ quick: 'custom', startDate, endDate });
  }
  function changeEnd(text: string) {
    setWorking({ ...working, quick: 'custom', endDate: text ? parseLocalYmd(text) : null });
  }

  return (
    <ModalLayer>
      <div data-testid="filter-backdrop" className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" onClick={(e) => e.target === e.currentTarget && onClose()}>
        <div role="dialog" aria-modal="true" aria-label={`Filter · ${tab}`} className="flex w-[400px] flex-col gap-4 rounded-2xl bg-app-card p-5 shadow-2xl">
          <div className="flex items-center justify-between">
            <h2 className="text-lg font-bold">{`Filter · ${tab}`}</h2>
            <button type="button" aria-label="Close filter" onClick={onClose} className="rounded-full p-1 hover:bg-app-hover">
              <X size={18} />
            </button>
          </div>
          <div className="flex flex-col gap-1">
            <h3 className="font-semibold">Due Date Range</h3>
            <p className="text-sm text-app-text-secondary">Select the date range within which the due date of the action item lies.</p>
          </div>
          <div className="flex gap-2">
            <QuickChip label="Due Today" pressed={working.quick === 'today'} onPress={() => pressQuick('today')} />
            <QuickChip label="Custom" pressed={working.quick === 'custom'} onPress={() => pressQuick('custom')} />
          </div>
          {working.quick === 'custom' && (
            <DateRangeFields working={working} earliest={earliest} latest={latest} onStart={changeStart} onEnd={changeEnd} />
          )}
          <div className="flex justify-end gap-2">
            <button
              type="button"
              disabled={empty}
              onClick={() => {
                setWorking(EMPTY_FILTER);
                onClose();
                onClear();
              }}
              className="rounded-full px-4 py-2 text-app-text-secondary hover:bg-app-hover disabled:opacity-40"
            >
              Clear
            </button>
            <button
              type="button"
              onClick={() => {
                onClose();
                onApply(working);
              }}
              className="rounded-full bg-app-primary px-5 py-2 font-semibold text-white hover:bg-app-primary-dark"
            >
              Apply Filter
            </button>
          </div>
        </div>
      </div>
    </ModalLayer>
  );
}
