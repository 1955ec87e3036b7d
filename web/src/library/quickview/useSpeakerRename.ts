// Renaming a recording's speakers from its page or its quick view: a recording kept here relabels
// its own transcript file, all labels at once; others ask the server.
import { useState } from 'react';

import { errorMessage } from '../../server/errors';
import type { RecordingRow } from '../../server/recordingTypes';
import { renameSpeakers } from './actions';

export function useSpeakerRename(row: RecordingRow | undefined, setError: (text: string | null) => void, refresh: () => void) {
  const [renaming, setRenaming] = useState(false);
  const [saving, setSaving] = useState(false);

  async function rename(mapping: Record<string, string>) {
    if (Object.keys(mapping).length === 0 || !row?.transcript_location) {
      setRenaming(false);
      return;
    }
    setSaving(true);
    try {
      await renameSpeakers(row, mapping);
      setRenaming(false);
      refresh();
    } catch (err) {
      setError(errorMessage(err, 'Could not rename speakers.'));
    } finally {
      setSaving(false);
    }
  }

  return { renaming, setRenaming, saving, rename };
}
