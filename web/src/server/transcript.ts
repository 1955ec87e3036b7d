// Transcript segments as the page holds them, from whatever form the server or a file gives.
export interface TranscriptSegment {
  start?: number;
  end?: number;
  speaker?: string | number | null;
  text: string;
}

export function normalizeSegments(value: unknown): TranscriptSegment[] {
  if (!Array.isArray(value)) return [];
  return value.map((item): TranscriptSegment => {
    if (Array.isArray(item)) {
      const [start, end, speaker, text] = item as [number, number, string | number | null, unknown];
      return { start, end, speaker, text: typeof text === 'string' ? text : '' };
    }
    if (item !== null && typeof item === 'object' && typeof (item as { text?: unknown }).text === 'string') {
      return item as TranscriptSegment;
    }
    return { text: '' };
  });
}

/** One line per segment, "<speaker>: <text>" where a speaker is set. */
export function segmentsToText(segments: readonly TranscriptSegment[]): string {
  return segments
    .map((s) => (s.speaker === null || s.speaker === undefined ? s.text : `${s.speaker}: ${s.text}`))
    .join('\n');
}
