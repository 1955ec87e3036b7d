// What the settings screen's account card shows of the signed-in user's record.
import type { UserRecord } from '../server/types';

export interface AccountCardView {
  title: string;
  /** The e-mail under the name, only when both are there. */
  subtitle: string | null;
  initial: string;
  picture: string | null;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

export function accountCardView(user: UserRecord | null | undefined): AccountCardView {
  const name = text(user?.name);
  const email = text(user?.email);
  const picture = text(user?.profile_pic_url);
  return {
    title: name || email || 'Account',
    subtitle: name && email ? email : null,
    initial: (email || name || 'U').charAt(0).toUpperCase(),
    picture: picture || null,
  };
}
