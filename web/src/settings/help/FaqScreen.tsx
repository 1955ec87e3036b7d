// The FAQ: one entry open at most, all closed on each visit.
import { useState } from 'react';
import { ChevronDown } from 'react-feather';

import { ScreenHeader } from '../../ui/ScreenHeader';
import { emphasisRuns, FAQ_ENTRIES } from './faqContent';
import { HelpCard } from './HelpCard';

export function FaqScreen() {
  const [open, setOpen] = useState<number | null>(null);
  return (
    <div className="-m-6 flex min-h-full flex-col">
      <ScreenHeader title="FAQs" />
      <HelpCard>
        {FAQ_ENTRIES.map((entry, i) => {
          const isOpen = open === i;
          return (
            <div
              key={entry.question}
              data-testid="faq-entry"
              className={i < FAQ_ENTRIES.length - 1 ? 'border-b border-[#A3AAB3]/40' : ''}
            >
              <button
                type="button"
                aria-expanded={isOpen}
                onClick={() => setOpen(isOpen ? null : i)}
                className="flex w-full items-center justify-between gap-3 py-4 text-left text-sm font-medium text-app-text"
              >
                {entry.question}
                <ChevronDown size={20} className={'shrink-0 transition-transform ' + (isOpen ? 'rotate-180' : '')} />
              </button>
              {isOpen && (
                <div data-testid="faq-answer" className="flex flex-col gap-3 pb-4">
                  {entry.answer.map((p) => (
                    <p key={p.slice(0, 24)} className="text-sm leading-relaxed" style={{ color: '#4E565F' }}>
                      {emphasisRuns(p).map((r, j) =>
                        r.bold ? (
                          <strong key={j} className="font-bold text-app-text">
                            {r.text}
                          </strong>
                        ) : (
                          <span key={j}>{r.text}</span>
                        ),
                      )}
                    </p>
                  ))}
                </div>
              )}
            </div>
          );
        })}
      </HelpCard>
    </div>
  );
}
