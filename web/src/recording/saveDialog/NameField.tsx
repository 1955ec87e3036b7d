// The save dialog's required name, with its error under it.
export const MAX_RECORDING_NAME_LENGTH = 50;

interface NameFieldProps {
  name: string;
  error: string | null;
  onChange: (text: string) => void;
}

export function NameField({ name, error, onChange }: NameFieldProps) {
  return (
    <label className="flex flex-col gap-1 text-[13px] font-semibold">
      <span>
        Recording Name<span className="text-red-500"> *</span>
      </span>
      <input
        autoFocus
        value={name}
        maxLength={MAX_RECORDING_NAME_LENGTH}
        placeholder="e.g., Weekly Team Standup"
        className={'rounded-lg border px-3 py-2 font-normal ' + (error ? 'border-red-500' : 'border-app-border')}
        onChange={(e) => onChange(e.target.value)}
      />
      {error && <span className="font-normal text-red-500">{error}</span>}
    </label>
  );
}
