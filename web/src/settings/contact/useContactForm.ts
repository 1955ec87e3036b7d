// The contact form's state: what is being written, checked and sent. The query ("feedbackType",
// "message") fills the type and the message in, and a new query starts them afresh.
import { useState } from 'react';

import { useAuthStore } from '../../server/authStore';
import { errorMessage } from '../../server/errors';
import { isFeedbackType, sendContactMessage, type FeedbackType } from './contactApi';

const SEND_FAILED = 'Failed to send message. Please try again later.';

function fromQuery(search: string): { type: FeedbackType; message: string } {
  const q = new URLSearchParams(search);
  const type = q.get('feedbackType');
  return { type: isFeedbackType(type) ? type : 'inquiry', message: q.get('message') ?? '' };
}

export function useContactForm(search: string) {
  const user = useAuthStore((s) => s.user);
  const [type, setType] = useState<FeedbackType>(() => fromQuery(search).type);
  const [message, setMessage] = useState(() => fromQuery(search).message);
  const [phone, setPhone] = useState('');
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

  const editMessage = (text: string) => {
    setMessage(text);
    setValidationError(null);
  };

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

  return { type, setType, message, editMessage, phone, setPhone, validationError, sendError, sending, sent, setSent, submit };
}
