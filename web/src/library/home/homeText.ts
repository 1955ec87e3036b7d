// Home's fixed texts and the small rules that pick what its header and tiles show.
export const LANGUAGE_NOTE =
  'Supports English + selected language only. Multi-language conversations with more than two languages are not currently supported.';
export const FLOATER_TIP = 'Hide the app and show only a small floating control bar — handy mid-meeting or on a screen share';

export function actionItemsSubtitle(count: number | null): string {
  if (count === null) return 'Track what came out of your meetings';
  return count === 0 ? 'Nothing pending right now' : `${count} pending`;
}

export function avatarLetter(user: { email?: unknown; name?: unknown } | null | undefined): string {
  for (const v of [user?.email, user?.name]) if (typeof v === 'string' && v !== '') return v[0].toUpperCase();
  return 'U';
}
