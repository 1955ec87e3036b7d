// The failures of the recording uploads that count as the server's refusal (the save and sync
// paths park such a save as refused and tell the user once, instead of retrying it for ever):
// a non-OK answer to a multipart call, and a storage provider this app cannot upload to.

const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const nonEmpty = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
const objectOrNull = (v: unknown): Record<string, unknown> | null =>
  v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

/** A multipart call answered with a non-OK status. */
export class PreRecordedHttpError extends Error {
  readonly status: number;
  readonly body: unknown;
  readonly data: Record<string, unknown> | null;
  readonly errorCode: string | null;
  readonly details: string | null;

  constructor(status: number, body: unknown) {
    const b = objectOrNull(body);
    super(nonEmpty(b?.details) ?? nonEmpty(b?.message) ?? `Request failed (HTTP ${status})`);
    this.name = 'PreRecordedHttpError';
    this.status = status;
    this.body = body ?? null;
    this.data = objectOrNull(b?.data);
    this.errorCode = text(this.data?.error_code);
    this.details = text(this.data?.details);
  }
}

/** A save whose destination names a storage provider this app cannot upload to. */
export class UnsupportedStorageProviderError extends Error {
  readonly provider: string;

  constructor(provider: string) {
    super(
      `Your organization's storage policy names a storage provider this app cannot upload to ("${provider}"). ` +
        'Ask your organization admin to choose OneDrive, Google Drive or ZudavUruza storage.',
    );
    this.name = 'UnsupportedStorageProviderError';
    this.provider = provider;
  }
}

/** True for the failures the save and sync paths treat as a refusal, never as a reason to retry. */
export function isRefusal(err: unknown): boolean {
  return err instanceof PreRecordedHttpError || err instanceof UnsupportedStorageProviderError;
}
