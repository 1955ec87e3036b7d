// The message a signed-in user sends to the product's team (POST /contact).
import { apiClient } from '../../server/apiClient';

export const FEEDBACK_TYPES = [
  { value: 'inquiry', label: 'Inquiry' },
  { value: 'bug', label: 'Bug' },
  { value: 'complaint', label: 'Complaint' },
  { value: 'feature', label: 'Feature' },
] as const;

export type FeedbackType = (typeof FEEDBACK_TYPES)[number]['value'];

export function isFeedbackType(value: unknown): value is FeedbackType {
  return FEEDBACK_TYPES.some((t) => t.value === value);
}

export function feedbackLabel(type: FeedbackType): string {
  return FEEDBACK_TYPES.find((t) => t.value === type)?.label ?? type;
}

/** The JSON body of POST /contact; the key order is part of what the server receives. */
export interface ContactMessage {
  name: string;
  email: string;
  message: string;
  platform: 'DESKTOP';
  type: string;
  phone?: string;
}

export function contactMessageBody(
  name: string | null | undefined,
  email: string | null | undefined,
  message: string,
  type: FeedbackType,
  phone: string,
): ContactMessage {
  const body: ContactMessage = {
    name: name || 'User',
    email: email || '',
    message,
    platform: 'DESKTOP',
    type: type.toUpperCase(),
  };
  const trimmedPhone = phone.trim();
  if (trimmedPhone) body.phone = trimmedPhone;
  return body;
}

/** Sends the message; the answer is not read, a failure goes to the caller. */
export async function sendContactMessage(
  name: string | null | undefined,
  email: string | null | undefined,
  message: string,
  type: FeedbackType,
  phone: string,
): Promise<void> {
  await apiClient.post('/contact', contactMessageBody(name, email, message, type, phone));
}
