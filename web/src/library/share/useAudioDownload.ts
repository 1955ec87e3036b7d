// Saving a recording's audio file to a place the user picks, from the share dialog.
import { useState } from 'react';

import { errorMessage } from '../../server/errors';
import type { RecordingRow } from '../../server/recordingTypes';
import { dialog, fs } from '../../shell';
import { fetchShareAudio, localExtension } from './shareActions';
import { audioSaveName } from './shareRules';

export function useAudioDownload(recording: RecordingRow, setError: (text: string | null) => void) {
  const [preparing, setPreparing] = useState(false);
  const saveAudio = async () => {
    setError(null);
    setPreparing(true);
    try {
      const bytes = await fetchShareAudio(recording);
      const path = await dialog.save({ defaultPath: audioSaveName(recording.file_name, localExtension(recording)), filters: [{ name: 'Audio', extensions: ['wav', 'mp3', 'm4a'] }] });
      if (!path) return;
      await fs.writeFile(path, bytes);
    } catch (err) {
      setError(errorMessage(err, 'Could not download the audio file.'));
    } finally {
      setPreparing(false);
    }
  };

  return { preparing, saveAudio };
}
