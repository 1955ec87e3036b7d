// The final transcript text kept in pieces for the screen. A screen that shows the whole text as
// one string makes the engine copy, lay out and hold a fresh copy of all of it on every result
// (an hour of speech is about 80 KB, one result every few seconds, and far more when results
// arrive in a burst). Pieces that are full never change, so only the last, short one is redrawn.
// Joined with one blank, the pieces are exactly the final text.

/** A piece takes further results until it is at least this long. */
export const FINAL_PART_CHARS = 2_000;

/** The pieces after `text` is added to the final text that `parts` hold. */
export function appendFinalPart(parts: readonly string[], text: string): string[] {
  const last = parts[parts.length - 1];
  if (last === undefined) return [text];
  if (last.length >= FINAL_PART_CHARS) return [...parts, text];
  return [...parts.slice(0, -1), `${last} ${text}`];
}

/** The pieces of `texts.join(' ')`. */
export function finalPartsOf(texts: readonly string[]): string[] {
  return texts.reduce<string[]>((parts, text) => appendFinalPart(parts, text), []);
}
