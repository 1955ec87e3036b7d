// The server's summaries and action items sometimes hold placeholders in place of content
// ("No summary found", "N/A", a lone Markdown rule). Every screen reads them through these rules,
// so a placeholder counts as no summary and blank items count as no items.

// "no <summary|content|action item(s)> <found|generated|available>", anything after it.
const PLACEHOLDER = /^no\s+(summary|content|action\s+items?)\s+(found|generated|available)/i;
// A whole-text filler, with at most one trailing dot.
const FILLER = /^(n\/a|na|none|null|undefined|-|--|---)\.?$/i;
// Markdown marks and table rules with no words.
const MARKS_ONLY = /^[#*_>`~\-|:.\s]+$/;

export function cleanSummary(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  if (text === '' || PLACEHOLDER.test(text) || FILLER.test(text) || MARKS_ONLY.test(text)) return null;
  return text;
}

export function cleanActionItems(value: unknown): string[] | null {
  if (!Array.isArray(value)) return null;
  const items = value.filter((item): item is string => typeof item === 'string' && item.trim() !== '');
  return items.length > 0 ? items : null;
}

export const hasCleanSummary = (value: unknown): boolean => cleanSummary(value) !== null;
export const hasCleanActionItems = (value: unknown): boolean => cleanActionItems(value) !== null;

export function canGenerateSummary({ isBusy, summary }: { isBusy: boolean; summary: unknown }): boolean {
  return !isBusy && !hasCleanSummary(summary);
}

/** A generation ran (there is a summary) and found no action items. */
export function actionItemsNoneFound({ actionItems, summary }: { actionItems: unknown; summary: unknown }): boolean {
  return !hasCleanActionItems(actionItems) && hasCleanSummary(summary);
}

export function canGenerateActionItems({
  isBusy,
  noneFound,
  actionItems,
}: {
  isBusy: boolean;
  noneFound: boolean;
  actionItems: unknown;
}): boolean {
  return !isBusy && !noneFound && !hasCleanActionItems(actionItems);
}

/** The content's summary as the screens use it: only a text is cleaned. */
export function contentSummary(value: unknown): string | null {
  return cleanSummary(typeof value === 'string' ? value : null);
}

/** The content's action items as the screens use them: the text elements, cleaned; never null. */
export function contentActionItems(value: unknown): string[] {
  const texts = Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  return cleanActionItems(texts) ?? [];
}
