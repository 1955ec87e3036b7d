// The state of the one import a window runs at a time (not persisted): its phase, progress, the
// file, the server's job and the transcript it produced.
import { create } from 'zustand';

import type { TranscriptSegment } from './transcript';

export type UploadPhase = 'idle' | 'reading' | 'uploading' | 'transcribing' | 'ready' | 'saving' | 'error';

export interface UploadFields {
  phase: UploadPhase;
  progress: number | null;
  fileName: string | null;
  filePath: string | null;
  jobId: string | null;
  durationSeconds: number;
  transcript: TranscriptSegment[];
  rawTranscript: unknown[];
  error: string | null;
}

export interface UploadState extends UploadFields {
  set(fields: Partial<UploadFields>): void;
  reset(): void;
}

const initial: UploadFields = {
  phase: 'idle',
  progress: null,
  fileName: null,
  filePath: null,
  jobId: null,
  durationSeconds: 0,
  transcript: [],
  rawTranscript: [],
  error: null,
};

export const useUploadStore = create<UploadState>((set) => ({
  ...initial,
  set: (fields) => set(fields),
  reset: () => set({ ...initial }),
}));

/** The phases in which an import is under way (its trigger is disabled). */
export const isUploadBusy = (phase: UploadPhase) => phase === 'reading' || phase === 'uploading' || phase === 'transcribing';
