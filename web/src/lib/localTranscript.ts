// "transcript.json", the content of a recording kept on this device: one JSON object written
// compactly and whole. Keys keep the place where they first appeared; a later writer's new keys
// follow in the order it gives them, and each written value replaces the old one whole.

/** A segment as its writer had it (times in seconds). */
export type LocalTranscriptSegment = Record<string, unknown>;

export interface LocalTranscript {
  segments: LocalTranscriptSegment[];
  summary?: string | null;
  action_items?: string[] | null;
  summary_en?: string | null;
  action_items_en?: string[] | null;
  original_language?: string | null;
  is_refined?: boolean;
  [key: string]: unknown;
}

/** A new file: exactly these keys, in this order (extra keys of `content` follow them; a key
 *  given as undefined keeps its default, so none of the three is ever left out). */
export function newLocalTranscript(content: Partial<LocalTranscript> = {}): LocalTranscript {
  const given = Object.fromEntries(Object.entries(content).filter(([, v]) => v !== undefined));
  return { segments: [], summary: null, action_items: null, ...given };
}

/** A transcript read back from its text: a JSON object, else a failure that says what is wrong. */
export function parseLocalTranscript(text: string): LocalTranscript {
  const value: unknown = JSON.parse(text);
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new Error('the transcript file does not hold a JSON object');
  }
  return value as LocalTranscript;
}

/** The file after a merge: the old keys in their places, the given ones replacing or appended. */
export function mergedLocalTranscript(base: LocalTranscript, fields: Partial<LocalTranscript>): LocalTranscript {
  return { ...base, ...fields } as LocalTranscript;
}

export function serializeLocalTranscript(transcript: LocalTranscript): string {
  return JSON.stringify(transcript);
}
