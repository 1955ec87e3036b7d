// One line of feedback on the sign-in screens. A notice about an account scheduled for deletion
// makes the support address a mail link.
import { openExternal } from '../../lib/external';
import { CONTACT_EMAIL } from '../../server/urls';

export function AuthMessage({ message }: { message: string }) {
  if (!message) return null;
  const at = message.indexOf(CONTACT_EMAIL);
  const className = 'text-center text-sm text-app-primary-dark';
  if (message.includes('scheduled for deletion') && at >= 0) {
    return (
      <p role="alert" className={className}>
        {message.slice(0, at)}
        <button
          type="button"
          className="underline"
          onClick={() => void openExternal(`mailto:${CONTACT_EMAIL}`).catch(() => {})}
        >
          {CONTACT_EMAIL}
        </button>
        {message.slice(at + CONTACT_EMAIL.length)}
      </p>
    );
  }
  return (
    <p role="alert" className={className}>
      {message}
    </p>
  );
}
