// "Are you sure you want to log out?", as Home's profile menu and Settings ask it. The sign-in
// screen follows whether or not the log-out ran to its end: a failure (a log-out listener that
// threw, say) is logged rather than left unhandled.
import { LogOut } from 'react-feather';
import { useNavigate } from 'react-router';

import { describeError } from '../server/errors';
import { AlertDialog } from '../ui/AlertDialog';
import { useAuthStore } from '../server/authStore';

export function LogOutDialog({ onClose }: { onClose: () => void }) {
  const navigate = useNavigate();
  return (
    <AlertDialog
      type="error"
      icon={<LogOut size={28} color="#F44336" />}
      title="Log Out"
      message="Are you sure you want to log out?"
      onClose={onClose}
      buttons={[
        { label: 'Cancel', style: 'secondary', onClick: onClose },
        {
          label: 'Log Out',
          style: 'danger',
          onClick: () => {
            onClose();
            void useAuthStore
              .getState()
              .logout()
              .catch((err) => console.warn('[account] log-out failed:', describeError(err)))
              .finally(() => navigate('/login', { replace: true }));
          },
        },
      ]}
    />
  );
}
