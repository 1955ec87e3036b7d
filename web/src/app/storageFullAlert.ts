// The alert that a storage-full answer of the server raises (at most once a minute), with the way
// to ask for more space: the contact form while signed in, else the contact page the answer names
// (only over https, as every server-given address that opens the browser) or the web site's own.
import { goContactUs } from '../lib/contactUs';
import { openExternal } from '../lib/external';
import { sessionToken, sessionUser } from '../server/authStore';
import { describeError } from '../server/errors';
import { isOrganizationMember } from '../server/roles';
import { contactPageUrl, isSecureServerUrl } from '../server/urls';
import { pushAlert } from '../ui/alerts';

const STORAGE_ALERT_INTERVAL_MS = 60_000;
let lastStorageAlertAt = 0;

function organisationWording(): boolean {
  const user = sessionUser();
  if (!user) return false;
  const org = user.organization_id;
  return isOrganizationMember(user, sessionToken()) || (org !== undefined && org !== null && org !== '');
}

/** The server's contact link when the browser may open it, else the web site's contact page. */
function contactPageToOpen(contactLink: string | undefined): string {
  if (contactLink === undefined) return contactPageUrl();
  if (isSecureServerUrl(contactLink)) return contactLink;
  console.warn('[API] The storage-full answer names a contact page that is not https; opening the web site\'s instead');
  return contactPageUrl();
}

export function showStorageFullAlert(contactLink?: string): void {
  const now = Date.now();
  if (lastStorageAlertAt !== 0 && now - lastStorageAlertAt < STORAGE_ALERT_INTERVAL_MS) return;
  lastStorageAlertAt = now;
  const org = organisationWording();
  pushAlert({
    type: 'warning',
    title: 'ZudavUruza Storage Full',
    message: org
      ? 'Your organization has used all of its ZudavUruza storage. Contact us to get more space, or switch to your own storage from the Enterprise Console.'
      : "You've used all 50 GB of your ZudavUruza storage. Contact us to get more space, or switch to another storage in Settings.",
    buttons: [
      { label: 'Not Now', style: 'secondary' },
      {
        label: 'Contact Us',
        style: 'primary',
        onClick: () => {
          if (sessionToken()) {
            goContactUs({
              feedbackType: 'inquiry',
              message: organisationWording()
                ? 'Hi, our organization has used all of its ZudavUruza storage and needs more space. Please get in touch.'
                : "Hi, I've used all 50 GB of my ZudavUruza storage and need more space. Please get in touch.",
            });
          } else {
            openExternal(contactPageToOpen(contactLink)).catch((err) =>
              console.warn('[API] Could not open contact page:', describeError(err)),
            );
          }
        },
      },
    ],
  });
}
