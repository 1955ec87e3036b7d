// The contact form: an inquiry, a bug report, a complaint or a feature request to the product's
// team, and a card that opens the user's mail program. Other screens pre-fill it through the
// query ("feedbackType", "message").
import { useState } from 'react';
import { Check, ChevronDown, Mail } from 'react-feather';
import { useLocation, useNavigate } from 'react-router';

import { openExternal } from '../../lib/external';
import { useAuthStore } from '../../server/authStore';
import { describeError, errorMessage } from '../../server/errors';
import { contactEmail } from '../../server/urls';
import { AlertDialog } from '../../ui/AlertDialog';
import { ScreenHeader } from '../../ui/ScreenHeader';
import { FEEDBACK_TYPES, feedbackLabel, isFeedbackType, sendContactMessage, type FeedbackType } from './contactApi';

const RED = '#E53935';
const SEND_FAILED = 'Failed to send message. Please try again later.';

function fromQuery(search: string): { type: FeedbackType; message: string } {
  const q = new URLSearchParams(search);
  const type = q.get('feedbackType');
  return { type: isFeedbackType(type) ? type : 'inquiry', message: q.get('message') ?? '' };
}

function Required({ text }: { text: string }) {
  return (
    <span className="text-sm font-semibold text-app-text">
      {text}
      <span style={{ color: RED }}> *</span>
    </span>
  );
}

export function ContactUsScreen() {
  const navigate = useNavigate();
  const { search } = useLocation();
  const user = useAuthStore((s) => s.user);
  const [type, setType] = useState<FeedbackType>(() => fromQuery(search).type);
  const [message, setMessage] = useState(() => fromQuery(search).message);
  const [phone, setPhone] = useState('');
  const [listOpen, setListOpen] = useState(false);
  const [validationError, setValidationError] = useState<string | null>(null);
  const [sendError, setSendError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);

  // A new query (another screen opened the form again) starts the type and the message afresh.
  const [shownSearch, setShownSearch] = useState(search);
  if (search !== shownSearch) {
    const next = fromQuery(search);
    setShownSearch(search);
    setType(next.type);
    setMessage(next.message);
    setValidationError(null);
    setSendError(null);
  }

  const submit = async () => {
    if (message.trim() === '') {
      setValidationError('Please enter a message.');
      return;
    }
    setValidationError(null);
    setSendError(null);
    setSending(true);
    try {
      await sendContactMessage(user?.name || 'User', user?.email || '', message, type, phone);
      setSent(true);
      setMessage('');
      setPhone('');
      setType('inquiry');
    } catch (err) {
      setSendError(errorMessage(err, SEND_FAILED));
    } finally {
      setSending(false);
    }
  };

  const address = contactEmail();
  const writeMail = () =>
    openExternal(`mailto:${address}`).catch((err) => console.warn('[contact] could not open the mail program:', describeError(err)));

  return (
    <div className="-m-6 flex min-h-full flex-col">
      <ScreenHeader title="Contact Us" />
      <div className="mx-auto flex w-full max-w-[36rem] flex-col gap-5 p-6">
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

        <div className="flex flex-col gap-2">
          <Required text="Type of feedback" />
          <div className="relative">
            <button
              type="button"
              aria-haspopup="listbox"
              aria-expanded={listOpen}
              aria-label="Type of feedback"
              disabled={sending}
              onClick={() => setListOpen((o) => !o)}
              className="flex w-full items-center justify-between rounded-xl border border-app-border bg-app-card px-4 py-3 text-left text-app-text disabled:opacity-60"
            >
              {feedbackLabel(type)}
              <ChevronDown size={20} className={'transition-transform ' + (listOpen ? 'rotate-180' : '')} />
            </button>
            {listOpen && (
              <ul role="listbox" aria-label="Feedback types" className="mt-1 overflow-hidden rounded-xl border border-app-border bg-app-card">
                {FEEDBACK_TYPES.map((t) => {
                  const chosen = t.value === type;
                  return (
                    <li
                      key={t.value}
                      role="option"
                      aria-selected={chosen}
                      onClick={() => {
                        setType(t.value);
                        setListOpen(false);
                      }}
                      className={'flex cursor-pointer items-center justify-between px-4 py-3 text-app-text ' + (chosen ? 'font-bold' : '')}
                      style={chosen ? { background: '#FFF5F4' } : undefined}
                    >
                      {t.label}
                      {chosen && <Check size={18} color="#E85D4F" />}
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
        </div>

        <label className="flex flex-col gap-2">
          <span className="text-sm font-semibold text-app-text">Phone number</span>
          <input
            type="tel"
            value={phone}
            placeholder="Optional"
            disabled={sending}
            onChange={(e) => setPhone(e.target.value)}
            className="rounded-xl border border-app-border bg-app-card px-4 py-3 text-app-text outline-none disabled:opacity-60"
          />
        </label>

        <label className="flex flex-col gap-2">
          <Required text="Leave us a message" />
          <textarea
            rows={6}
            value={message}
            placeholder="Write your feedback"
            disabled={sending}
            aria-invalid={validationError !== null}
            onChange={(e) => {
              setMessage(e.target.value);
              setValidationError(null);
            }}
            className="resize-none rounded-xl border bg-app-card px-4 py-3 text-app-text outline-none disabled:opacity-60"
            style={validationError ? { border: `1.5px solid ${RED}` } : undefined}
          />
          {validationError && (
            <span role="alert" className="text-[13px]" style={{ color: RED }}>
              {validationError}
            </span>
          )}
        </label>

        {sendError && (
          <p role="alert" data-testid="send-error" className="text-center text-sm" style={{ color: RED }}>
            {sendError}
          </p>
        )}

        <button
          type="button"
          disabled={sending}
          onClick={() => void submit()}
          className="w-full rounded-2xl bg-app-primary py-4 font-semibold text-white disabled:bg-[#CCC]"
        >
          {sending ? 'Sending…' : `Submit ${type.toLowerCase()}`}
        </button>
      </div>

      {sent && (
        <AlertDialog
          type="success"
          title="Success"
          message="Your message has been sent successfully. We will get back to you soon!"
          onClose={() => setSent(false)}
          buttons={[
            {
              label: 'OK',
              style: 'primary',
              onClick: () => {
                setSent(false);
                navigate(-1);
              },
            },
          ]}
        />
      )}
    </div>
  );
}
