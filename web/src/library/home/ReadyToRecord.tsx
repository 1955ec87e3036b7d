// Home's first card: the language to record in (with a note on what it supports), Start Recording
// and the button that uploads a recording from a file.
import { useState } from 'react';
import { ChevronDown, Info, Mic, Upload } from 'react-feather';
import { useNavigate } from 'react-router';

import { formatLanguageName } from '../../lib/languages';
import { startRecordingFromAnywhere, UploadRecordingButton } from '../../recording';
import { useAuthStore } from '../../server/authStore';
import { describeError } from '../../server/errors';
import { LANGUAGE_NOTE } from './homeText';

interface ReadyToRecordProps {
  offline: boolean;
  language: string;
  onPickLanguage: () => void;
}

export function ReadyToRecord({ offline, language, onPickLanguage }: ReadyToRecordProps) {
  const navigate = useNavigate();
  const [noteOpen, setNoteOpen] = useState(false);
  return (
    <section className="flex flex-col items-center gap-2 rounded-2xl bg-app-card p-6 text-center">
      <Mic size={36} className="text-app-primary" />
      <h1 className="text-2xl font-bold">Ready to Record?</h1>
      <p className="text-app-text-secondary">Start capturing your meeting with one tap.</p>
      {!offline && (
        <div className="flex items-center gap-2" data-testid="language-row">
          <button type="button" className="flex items-center gap-1 rounded-full border border-app-border px-3 py-1" onClick={onPickLanguage}>
            {formatLanguageName(language)}
            <ChevronDown size={16} />
          </button>
          <button type="button" aria-label="About languages" onClick={() => setNoteOpen((o) => !o)}>
            <Info size={16} />
          </button>
        </div>
      )}
      {!offline && noteOpen && <p className="text-xs text-app-text-secondary">{LANGUAGE_NOTE}</p>}
      <div className="mt-2 flex items-center gap-3">
        <button
          type="button"
          className="flex items-center gap-2 rounded-full bg-app-primary px-6 py-3 font-semibold text-white hover:bg-app-primary-dark"
          onClick={() => void startRecordingFromAnywhere(navigate).catch((err) => console.warn('[home] start failed:', describeError(err)))}
        >
          <Mic size={18} /> Start Recording
        </button>
        <UploadRecordingButton
          onBeforePick={() => !!useAuthStore.getState().user}
          renderTrigger={({ onClick, busy }) => (
            <button
              type="button"
              title="Upload a recording"
              aria-label="Upload a recording"
              disabled={busy}
              className="flex h-12 w-12 items-center justify-center rounded-full border border-app-border bg-app-card disabled:opacity-50"
              onClick={onClick}
            >
              <Upload size={18} />
            </button>
          )}
        />
      </div>
    </section>
  );
}
