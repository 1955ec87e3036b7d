// One line of feedback on the sign-in screens. A notice about an account scheduled for deletion
// makes the support address a mail link.
import { openExternal } from '../../lib/external';
import { contactEmail } from '../../server/urls';

export function AuthMessage({ message }: { message: string }) {
  if (!message) return null;
  const address = contactEmail();
  const at = address ? message.indexOf(address) : -1;
  const className = 'text-center text-sm text-app-primary-dark';
  if (message.includes('scheduled for deletion') && at >= 0) {
    return (
      <p role="alert" className={className}>
        {message.slice(0, at)}
        <button
          type="button"
          className="underline"
          onClick={() => void openExternal(`mailto:${address}`).catch(() => {})}
        >
          {address}
        </button>
        {message.slice(at + address.length)}
      </p>
    );
  }
  return (
    <p role="alert" className={className}>
      {message}
    </p>
  );
}
