// The e-mail reminders switch: read from the server once signed in, and changed only after the
// user confirms the change asked for (pendingPreference) in a dialog.
import { useEffect, useState } from 'react';

import { useAuthStore } from '../server/authStore';
import { describeError, errorMessage } from '../server/errors';
import { getNotificationPreferences, setNotificationPreferences } from './accountApi';

export function useEmailNotifications(setError: (message: string) => void) {
  const token = useAuthStore((s) => s.token);
  const [emailNotifications, setEmailNotifications] = useState(false);
  const [preferenceLoaded, setPreferenceLoaded] = useState(false);
  const [pendingPreference, setPendingPreference] = useState<boolean | null>(null);

  useEffect(() => {
    if (!token) return;
    let live = true;
    getNotificationPreferences()
      .then((prefs) => {
        if (!live) return;
        setEmailNotifications(!!prefs?.email_notifications);
        setPreferenceLoaded(true);
      })
      .catch((err) => console.warn('[account] failed to load notification preferences:', describeError(err)));
    return () => {
      live = false;
    };
  }, [token]);

  const confirmPreference = async () => {
    const wanted = pendingPreference;
    setPendingPreference(null);
    if (wanted === null) return;
    try {
      const answer = await setNotificationPreferences(wanted);
      setEmailNotifications(!!answer?.email_notifications);
    } catch (err) {
      setError(errorMessage(err, 'Could not update your notification preference.'));
    }
  };

  return { emailNotifications, preferenceLoaded, pendingPreference, setPendingPreference, confirmPreference };
}
