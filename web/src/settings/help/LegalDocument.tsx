// The privacy policy and the terms: numbered sections, each body's line breaks kept (as <br>:
// the web engine lays out "white-space: pre-line" text on one line).
import { Fragment } from 'react';

import { ScreenHeader } from '../../ui/ScreenHeader';
import { sectionTitle, type LegalSection } from './legalContent';
import { HelpCard } from './HelpCard';

export function LegalDocument({ title, sections }: { title: string; sections: LegalSection[] }) {
  return (
    <div className="-m-6 flex min-h-full flex-col">
      <ScreenHeader title={title} />
      <HelpCard>
        <div className="flex flex-col gap-5 py-4">
          {sections.map((s) => (
            <section key={s.number}>
              <h2 className="mb-1 text-sm font-bold text-app-text">{sectionTitle(s)}</h2>
              {s.body && (
                <p className="text-xs leading-relaxed" style={{ color: '#333333' }}>
                  {s.body.split('\n').map((line, i) => (
                    <Fragment key={i}>
                      {i > 0 && <br />}
                      {line}
                    </Fragment>
                  ))}
                </p>
              )}
            </section>
          ))}
        </div>
      </HelpCard>
    </div>
  );
}
