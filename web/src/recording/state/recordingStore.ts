// The state of the current recording that screens show. The main window's copy is the truth,
// written by the recorder controller; other windows copy only the status and the duration.
import { create } from 'zustand';

import type { RecordingStatus } from '../../lib/recordingStatus';
import type { TranscriptSegment } from '../../server/transcript';
import { appendFinalPart, finalPartsOf } from './finalParts';

export type { RecordingStatus, TranscriptSegment };

/** One photo taken during a session. */
export interface SessionAttachment {
  id: string;
  fileName: string;
  contentType: string;
  bytes: Uint8Array;
  timestampSec: number;
  previewUrl: string;
}

export interface SaveFailure {
  recordingName: string;
  message: string;
}

export const MAX_AUDIO_LEVELS = 200;

interface RecordingFields {
  status: RecordingStatus;
  finalText: string;
  /** `finalText` in pieces of about 2,000 characters, which the transcript panel draws. */
  finalParts: string[];
  interimText: string;
  segments: TranscriptSegment[];
  error: string | null;
  micBlocked: boolean;
  durationSeconds: number;
  previewUrl: string | null;
  /** The review's WAV on this device, which the preview reads when played (no URL is held). */
  previewFile: string | null;
  audioLevels: number[];
  sessionAttachments: SessionAttachment[];
  transcriptNotice: string | null;
  saveFailure: SaveFailure | null;
  processingMessage: string | null;
}

export interface RecordingState extends RecordingFields {
  setStatus(status: RecordingStatus): void;
  appendFinal(text: string, segment?: TranscriptSegment): void;
  replaceSegments(segments: TranscriptSegment[]): void;
  setInterim(text: string): void;
  setError(error: string | null, micBlocked?: boolean): void;
  setDuration(seconds: number): void;
  setPreviewUrl(url: string | null): void;
  setPreviewFile(path: string | null): void;
  pushAudioLevel(level: number): void;
  addSessionAttachment(attachment: SessionAttachment): void;
  removeSessionAttachment(id: string): void;
  clearSessionAttachments(): void;
  setTranscriptNotice(notice: string | null): void;
  setSaveFailure(failure: SaveFailure | null): void;
  setProcessingMessage(message: string | null): void;
  reset(): void;
}

const initial = (): Omit<RecordingFields, 'saveFailure'> => ({
  status: 'idle',
  finalText: '',
  finalParts: [],
  interimText: '',
  segments: [],
  error: null,
  micBlocked: false,
  durationSeconds: 0,
  previewUrl: null,
  previewFile: null,
  audioLevels: [],
  sessionAttachments: [],
  transcriptNotice: null,
  processingMessage: null,
});

function revokeAll(attachments: SessionAttachment[]): void {
  for (const a of attachments) {
    if (a.previewUrl) URL.revokeObjectURL(a.previewUrl);
  }
}

export const useRecordingStore = create<RecordingState>()((set, get) => ({
  ...initial(),
  saveFailure: null,
  setStatus: (status) => set({ status }),
  appendFinal: (text, segment) =>
    set((s) => ({
      finalText: s.finalText === '' ? text : `${s.finalText} ${text}`,
      finalParts: s.finalText === '' ? [text] : appendFinalPart(s.finalParts, text),
      interimText: '',
      segments: segment ? [...s.segments, segment] : s.segments,
    })),
  replaceSegments: (segments) => {
    const texts = segments.map((s) => s.text);
    set({ segments: [...segments], finalText: texts.join(' '), finalParts: finalPartsOf(texts), interimText: '' });
  },
  setInterim: (interimText) => set({ interimText }),
  setError: (error, micBlocked = false) => set({ error, micBlocked }),
  setDuration: (durationSeconds) => set({ durationSeconds }),
  setPreviewUrl: (previewUrl) => set({ previewUrl }),
  setPreviewFile: (previewFile) => set({ previewFile }),
  pushAudioLevel: (level) => set((s) => ({ audioLevels: [...s.audioLevels.slice(-(MAX_AUDIO_LEVELS - 1)), level] })),
  addSessionAttachment: (attachment) => set((s) => ({ sessionAttachments: [...s.sessionAttachments, attachment] })),
  removeSessionAttachment: (id) => {
    const found = get().sessionAttachments.find((a) => a.id === id);
    if (!found) return;
    revokeAll([found]);
    set((s) => ({ sessionAttachments: s.sessionAttachments.filter((a) => a.id !== id) }));
  },
  clearSessionAttachments: () => {
    revokeAll(get().sessionAttachments);
    set({ sessionAttachments: [] });
  },
  setTranscriptNotice: (transcriptNotice) => set({ transcriptNotice }),
  setSaveFailure: (saveFailure) => set({ saveFailure }),
  setProcessingMessage: (processingMessage) => set({ processingMessage }),
  reset: () => {
    revokeAll(get().sessionAttachments);
    set(initial());
  },
}));
