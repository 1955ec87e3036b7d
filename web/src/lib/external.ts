// Opening addresses in the system browser (or the mail or phone handler).
import { opener } from '../shell';

/** Opens `url` with the system's default handler (the opener refuses all but web, mail and tel). */
export function openExternal(url: string): Promise<void> {
  return opener.openUrl(url);
}
