// How long one recording may run: the limit and the warning lead come with the user's record, are
// latched at every start, and turn into one warning and one automatic stop.

/** The limit when the server says null: no explicit cap on the account. */
export const UNCAPPED_LIMIT_SECONDS = 10_800;
/** The limit when the field is absent or unusable. */
export const DEFAULT_LIMIT_SECONDS = 3_600;
export const DEFAULT_WARNING_SECONDS = 300;
/**
 * The longest limit the recorder latches: 36 h of 16 kHz 16-bit audio is 4,147,200,000 bytes,
 * which still fits the WAV header's 32-bit sizes.
 */
export const MAX_LATCHED_LIMIT_SECONDS = 36 * 3_600;

export const LIMIT_CONTACT_MESSAGE = 'Hi, I need recordings longer than the current per-recording limit. Please get in touch.';

function asNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

/** The limit in whole seconds for the field `max_recording_minutes` (see the module's rules). */
export function recordingLimitSeconds(maxRecordingMinutes: unknown): number {
  if (maxRecordingMinutes === null) return UNCAPPED_LIMIT_SECONDS;
  const m = asNumber(maxRecordingMinutes);
  if (!Number.isFinite(m) || m <= 0) return DEFAULT_LIMIT_SECONDS;
  return Math.round(m * 60);
}

/** The warning lead in whole seconds: the field, else 5 minutes; never more than half the limit. */
export function recordingWarningSeconds(limitSeconds: number, warningMinutes: unknown): number {
  const w = warningMinutes === null || warningMinutes === undefined ? Number.NaN : asNumber(warningMinutes);
  const lead = Number.isFinite(w) && w > 0 ? Math.round(w * 60) : DEFAULT_WARNING_SECONDS;
  return Math.min(lead, Math.floor(limitSeconds / 2));
}

/** "1 hour", "3 hours", "90 minutes", "1 minute". */
export function formatLimitDuration(seconds: number): string {
  const minutes = Math.floor(seconds / 60 + 0.5);
  if (minutes >= 60 && minutes % 60 === 0) {
    const h = minutes / 60;
    return h === 1 ? '1 hour' : `${h} hours`;
  }
  return minutes === 1 ? '1 minute' : `${minutes} minutes`;
}

export function limitWarningText(limitSeconds: number, leadSeconds: number): string {
  return `Stopping in ${formatLimitDuration(leadSeconds)} — ${formatLimitDuration(limitSeconds)} per recording.`;
}

export function limitReachedText(limitSeconds: number): string {
  return `${formatLimitDuration(limitSeconds)} per recording reached. Your recording was saved.`;
}

const positive = (t: number) => Number.isFinite(t) && t > 0;

export function isInLimitWarning(elapsed: number, limit: number, lead: number): boolean {
  return positive(elapsed) && elapsed >= limit - lead && elapsed < limit;
}

export function isLimitReached(elapsed: number, limit: number): boolean {
  return positive(elapsed) && elapsed >= limit;
}
