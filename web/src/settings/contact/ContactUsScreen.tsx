// The contact form: an inquiry, a bug report, a complaint or a feature request to the product's
// team, and a card that opens the user's mail program. Other screens pre-fill it through the
// query ("feedbackType", "message").
import { Mail } from 'react-feather';
import { useLocation, useNavigate } from 'react-router';

import { openExternal } from '../../lib/external';
import { describeError } from '../../server/errors';
import { contactEmail } from '../../server/urls';
import { AlertDialog } from '../../ui/AlertDialog';
import { ScreenHeader } from '../../ui/ScreenHeader';
import { MessageField, PhoneField, RED } from './ContactFields';
import { FeedbackTypePicker } from './FeedbackTypePicker';
import { useContactForm } from './useContactForm';

function EmailUsCard() {
  const address = contactEmail();
  const writeMail = () =>
    openExternal(`mailto:${address}`).catch((err) => console.warn('[contact] could not open the mail program:', describeError(err)));
  return (
    <button
      type="button"
      onClick={() => void writeMail()}
      className="flex w-full items-center gap-3 rounded-2xl border border-app-border bg-app-card p-4 text-left"
    >
      <Mail size={20} color="#E85D4F" />
      <span className="flex flex-col">
        <span className="font-semibold text-app-text">Email Us</span>
        <span className="text-sm" style={{ color: '#3064C5' }}>
          {address}
        </span>
      </span>
    </button>
  );
}

export function ContactUsScreen() {
  const navigate = useNavigate();
  const { search } = useLocation();
  const form = useContactForm(search);
  const { type, sending, sendError } = form;

  return (
    <div className="-m-6 flex min-h-full flex-col">
      <ScreenHeader title="Contact Us" />
      <div className="mx-auto flex w-full max-w-[36rem] flex-col gap-5 p-6">
        <EmailUsCard />
        <FeedbackTypePicker type={type} disabled={sending} onPick={form.setType} />
        <PhoneField phone={form.phone} disabled={sending} onChange={form.setPhone} />
        <MessageField message={form.message} error={form.validationError} disabled={sending} onChange={form.editMessage} />

        {sendError && (
          <p role="alert" data-testid="send-error" className="text-center text-sm" style={{ color: RED }}>
            {sendError}
          </p>
        )}

        <button
          type="button"
          disabled={sending}
          onClick={() => void form.submit()}
          className="w-full rounded-2xl bg-app-primary py-4 font-semibold text-white disabled:bg-[#CCC]"
        >
          {sending ? 'Sending…' : `Submit ${type.toLowerCase()}`}
        </button>
      </div>

      {form.sent && (
        <AlertDialog
          type="success"
          title="Success"
          message="Your message has been sent successfully. We will get back to you soon!"
          onClose={() => form.setSent(false)}
          buttons={[
            {
              label: 'OK',
              style: 'primary',
              onClick: () => {
                form.setSent(false);
                navigate(-1);
              },
            },
          ]}
        />
      )}
    </div>
  );
}
