// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest';

import { installShellDouble } from '../shell/double';
import { keepUnsavedRecording } from './keepUnsaved';

describe('keepUnsavedRecording', () => {
  let restore = () => {};
  afterEach(() => restore());

  it('writes the audio and the transcript under Downloads', async () => {
    const double = installShellDouble();
    restore = double.restore;
    const wav = new Blob([new Uint8Array([82, 73, 70, 70, 1, 2, 3])]);
    const folder = await keepUnsavedRecording({
      title: 'Meeting - Dec 14, 7:05 PM',
      tags: [],
      destinationOverride: null,
      wav,
      recordingId: 'r-1',
      language: 'english',
      segments: [{ text: 'hello there', start: 0, end: 1.5 }],
      durationSeconds: 2,
      attachments: [],
    });
    expect(folder).toBe('/home/user/Downloads/VevurIviru/Unsaved recordings/r-1');
    const files = double.system.files;
    expect([...(files.get(`${folder}/recording.wav`) as Uint8Array)]).toEqual([82, 73, 70, 70, 1, 2, 3]);
    const transcript = JSON.parse(new TextDecoder().decode(files.get(`${folder}/transcript.json`) as Uint8Array));
    expect(transcript).toMatchObject({ title: 'Meeting - Dec 14, 7:05 PM', duration_seconds: 2 });
    expect(transcript.segments[0].text).toBe('hello there');
  });
});
