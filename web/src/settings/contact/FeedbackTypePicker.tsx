// The contact form's "Type of feedback": a button that unfolds the list of types below it.
import { useState } from 'react';
import { Check, ChevronDown } from 'react-feather';

import { FEEDBACK_TYPES, feedbackLabel, type FeedbackType } from './contactApi';
import { Required } from './ContactFields';

interface FeedbackTypePickerProps {
  type: FeedbackType;
  disabled: boolean;
  onPick: (type: FeedbackType) => void;
}

export function FeedbackTypePicker({ type, disabled, onPick }: FeedbackTypePickerProps) {
  const [listOpen, setListOpen] = useState(false);
  return (
    <div className="flex flex-col gap-2">
      <Required text="Type of feedback" />
      <div className="relative">
        <button
          type="button"
          aria-haspopup="listbox"
          aria-expanded={listOpen}
          aria-label="Type of feedback"
          disabled={disabled}
          onClick={() => setListOpen((o) => !o)}
          className="flex w-full items-center justify-between rounded-xl border border-app-border bg-app-card px-4 py-3 text-left text-app-text disabled:opacity-60"
        >
          {feedbackLabel(type)}
          <ChevronDown size={20} className={'transition-transform ' + (listOpen ? 'rotate-180' : '')} />
        </button>
        {listOpen && (
          <ul role="listbox" aria-label="Feedback types" className="mt-1 overflow-hidden rounded-xl border border-app-border bg-app-card">
            {FEEDBACK_TYPES.map((t) => {
              const chosen = t.value === type;
              return (
                <li
                  key={t.value}
                  role="option"
                  aria-selected={chosen}
                  onClick={() => {
                    onPick(t.value);
                    setListOpen(false);
                  }}
                  className={'flex cursor-pointer items-center justify-between px-4 py-3 text-app-text ' + (chosen ? 'font-bold' : '')}
                  style={chosen ? { background: '#FFF5F4' } : undefined}
                >
                  {t.label}
                  {chosen && <Check size={18} color="#E85D4F" />}
                </li>
              );
            })}
          </ul>
        )}
      </div>
    </div>
  );
}
