// The contact form's route, pre-filled through its query (the storage-full alert and the
// recording-limit notices open it with a prepared message).
export interface ContactOptions {
  feedbackType?: string;
  message?: string;
}

export function contactUsRoute({ feedbackType, message }: ContactOptions = {}): string {
  const query = new URLSearchParams();
  if (feedbackType) query.set('feedbackType', feedbackType);
  if (message) query.set('message', message);
  const q = query.toString();
  return q ? `/contact-us?${q}` : '/contact-us';
}

export function goContactUs(options: ContactOptions = {}): void {
  window.location.hash = contactUsRoute(options);
}
