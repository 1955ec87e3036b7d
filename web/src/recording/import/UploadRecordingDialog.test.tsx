// What the upload dialog shows in each phase.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import type { UploadPhase } from '../../server/uploadStore';
import { UploadRecordingDialog } from './UploadRecordingDialog';

afterEach(cleanup);

const show = (phase: UploadPhase, progress: number | null, size: number | null = 24_117_248, error: string | null = null) =>
  render(
    <UploadRecordingDialog fileName="Interview.MP3" fileSizeBytes={size} language="English" phase={phase} progress={progress}
      error={error} onChooseFile={() => {}} onConfirm={() => {}} onCancel={() => {}} />,
  );

describe('UploadRecordingDialog', () => {
  it.each([
    ['reading', null, 'Preparing...'],
    ['uploading', 0, 'Uploading Interview.MP3...'],
    ['uploading', 67, 'Uploading Interview.MP3... 67%'],
    ['transcribing', null, 'Transcribing... this can take a few minutes.'],
  ] as const)('while %s at %s%%: "%s", the confirm button disabled', (phase, progress, line) => {
    show(phase, progress);
    expect(screen.getByTestId('upload-progress-text').textContent).toBe(line);
    expect(screen.getByTestId('upload-progress-bar').style.width).toBe(`${progress ?? 0}%`);
    expect(screen.queryByText('Upload & Transcribe')).toBeNull();
    expect(screen.getByText('Cancel').closest('button')!.disabled).toBe(false);
  });

  it('idle: name, size in MB, the language, no progress; an error shows in its phase only', () => {
    show('idle', null);
    expect(screen.getByText('23.0 MB')).toBeTruthy();
    expect(screen.getByText('English').tagName).toBe('STRONG');
    expect(screen.queryByTestId('upload-progress-text')).toBeNull();
    expect(screen.getByText('Upload & Transcribe').closest('button')!.disabled).toBe(false);
    cleanup();
    show('error', null, null, 'That file is larger than the 1 GB limit.');
    expect(screen.getByRole('alert').textContent).toBe('That file is larger than the 1 GB limit.');
    expect(screen.getByText('WAV, MP3 or M4A · max 1024 MB')).toBeTruthy();
  });
});
