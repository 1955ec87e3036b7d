// The modal list of transcription languages with a search field.
import { useEffect, useRef, useState } from 'react';
import { Check, X } from 'react-feather';

import { formatLanguageName, SUPPORTED_LANGUAGES } from '../../lib/languages';
import { ModalLayer } from '../../ui/ModalLayer';

export function filterLanguages(search: string): string[] {
  const needle = search.toLowerCase();
  return SUPPORTED_LANGUAGES.filter((name) => formatLanguageName(name).toLowerCase().includes(needle));
}

export function LanguagePicker({ current, onChoose, onClose }: { current: string; onChoose: (name: string) => void; onClose: () => void }) {
  const [search, setSearch] = useState('');
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const matches = filterLanguages(search);
  return (
    <ModalLayer>
      <div data-testid="language-backdrop" className="fixed inset-0 z-50 flex items-center justify-center bg-black/35" onClick={onClose}>
        <div role="dialog" aria-label="Language" className="w-[320px] rounded-xl bg-app-card p-3 shadow-2xl" onClick={(e) => e.stopPropagation()}>
          <div className="mb-2 flex items-center gap-2 rounded-md border border-app-border px-2">
            <input
              ref={field}
              placeholder="Search"
              className="flex-1 bg-transparent py-2 outline-none"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            {search && (
              <button type="button" aria-label="Clear search" onClick={() => setSearch('')}>
                <X size={16} />
              </button>
            )}
          </div>
          <ul className="max-h-[300px] overflow-y-auto" data-testid="language-list">
            {matches.length === 0 && <li className="p-2 text-app-text-secondary">No languages found</li>}
            {matches.map((name) => (
              <li key={name}>
                <button
                  type="button"
                  className="flex w-full items-center justify-between rounded-md px-2 py-2 text-left hover:bg-app-hover"
                  style={name === current ? { color: '#3064C5', fontWeight: 700 } : undefined}
                  onClick={() => onChoose(name)}
                >
                  {formatLanguageName(name)}
                  {name === current && <Check size={16} />}
                </button>
              </li>
            ))}
          </ul>
        </div>
      </div>
    </ModalLayer>
  );
}
