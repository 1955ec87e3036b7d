// The contact form's written fields: the optional phone number and the required message.
export const RED = '#E53935';

export function Required({ text }: { text: string }) {
  return (
    <span className="text-sm font-semibold text-app-text">
      {text}
      <span style={{ color: RED }}> *</span>
    </span>
  );
}

export function PhoneField({ phone, disabled, onChange }: { phone: string; disabled: boolean; onChange: (phone: string) => void }) {
  return (
    <label className="flex flex-col gap-2">
      <span className="text-sm font-semibold text-app-text">Phone number</span>
      <input
        type="tel"
        value={phone}
        placeholder="Optional"
        disabled={disabled}
        onChange={(e) => onChange(e.target.value)}
        className="rounded-xl border border-app-border bg-app-card px-4 py-3 text-app-text outline-none disabled:opacity-60"
      />
    </label>
  );
}

interface MessageFieldProps {
  message: string;
  error: string | null;
  disabled: boolean;
  onChange: (message: string) => void;
}

export function MessageField({ message, error, disabled, onChange }: MessageFieldProps) {
  return (
    <label className="flex flex-col gap-2">
      <Required text="Leave us a message" />
      <textarea
        rows={6}
        value={message}
        placeholder="Write your feedback"
        disabled={disabled}
        aria-invalid={error !== null}
        onChange={(e) => onChange(e.target.value)}
        className="resize-none rounded-xl border bg-app-card px-4 py-3 text-app-text outline-none disabled:opacity-60"
        style={error ? { border: `1.5px solid ${RED}` } : undefined}
      />
      {error && (
        <span role="alert" className="text-[13px]" style={{ color: RED }}>
          {error}
        </span>
      )}
    </label>
  );
}
