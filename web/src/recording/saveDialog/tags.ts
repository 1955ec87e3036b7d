// The save dialog's tags: the suggestions, the chips shown, and adding or toggling a tag. Tags
// compare without regard to letter case; a tag is kept as the user typed it.

export const SUGGESTED_TAGS = ['Team', 'Planning', 'Client', 'Weekly', '1:1', 'Project', 'Review'];

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export function isTagSelected(selected: readonly string[], tag: string): boolean {
  return selected.some((s) => same(s, tag));
}

/** The suggestions, then the selected tags that match none of them, in the order added. */
export function tagChips(selected: readonly string[]): string[] {
  return [...SUGGESTED_TAGS, ...selected.filter((s) => !SUGGESTED_TAGS.some((t) => same(t, s)))];
}

/** A click on a chip: a selected one leaves (every match), another one joins. */
export function toggleTag(selected: readonly string[], tag: string): string[] {
  return isTagSelected(selected, tag) ? selected.filter((s) => !same(s, tag)) : [...selected, tag];
}

export type AddTagResult = { kind: 'empty' } | { kind: 'duplicate'; tag: string } | { kind: 'added'; selected: string[] };

export function addCustomTag(selected: readonly string[], typed: string): AddTagResult {
  const tag = typed.trim();
  if (!tag) return { kind: 'empty' };
  if (isTagSelected(selected, tag)) return { kind: 'duplicate', tag };
  return { kind: 'added', selected: [...selected, tag] };
}

export function duplicateTagMessage(tag: string): string {
  return `The tag "${tag}" has already been added.`;
}
