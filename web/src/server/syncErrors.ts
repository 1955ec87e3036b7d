// How a failure of a save or of a parked save's sync is treated: waited out (retryable), parked
// as the server's refusal, the session ended (401), or the end of that entry (permanent). A 401,
// a time-out, 408, 429 and 5xx never drop an entry: only an audio file that is no longer there
// does, and a registration the server refuses outright.
import { isApiFailure } from './errors';
import { PreRecordedHttpError, isRefusal } from './uploadErrors';

/** A parked save that can never succeed. */
export class PermanentSyncError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'PermanentSyncError';
  }
}

/** A parked save's own files cannot be used (unreadable, or outside the recordings folder): kept
 *  and shown like a refusal, retried only where refusals are retried, never blocking others. */
export class LocalFileRefusal extends Error {
  constructor(message: string, options?: ErrorOptions) {
    super(message, options);
    this.name = 'LocalFileRefusal';
  }
}

/** The folder a parked save's recording folder lies in is not there (Downloads renamed or not
 *  mounted, the user's folder moved): the recording may come back, so the entry waits, quietly. */
export class RecordingsFolderMissing extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'RecordingsFolderMissing';
  }
}

/** The user who parked a save is not the one signed in: it waits for its owner. */
export class OwnerNotSignedIn extends Error {
  constructor(message = "The recording waits for the account that saved it to sign in.") {
    super(message);
    this.name = 'OwnerNotSignedIn';
  }
}

export const MISSING_AUDIO_TEXT = "The recording's audio file is no longer on this computer.";

function statusOf(error: unknown): number | undefined {
  if (isApiFailure(error)) return error.response?.status;
  if (error instanceof PreRecordedHttpError) return error.status;
  return undefined;
}

const waitable = (status: number) => status === 408 || status === 429 || status >= 500;

/** True for a failure worth trying again later: no answer, a body that is not JSON, a local
 *  failure, and (from the API client) 408, 429 and 5xx. */
export function isRetryableError(error: unknown): boolean {
  if (isApiFailure(error)) {
    const status = error.response?.status;
    return status === undefined || waitable(status);
  }
  return !(
    error instanceof PreRecordedHttpError ||
    error instanceof PermanentSyncError ||
    error instanceof LocalFileRefusal ||
    error instanceof RecordingsFolderMissing ||
    error instanceof OwnerNotSignedIn ||
    isRefusal(error)
  );
}

/** An HTTP answer that says no: from the API client or from a multipart call. */
export function isServerRefusal(error: unknown): boolean {
  return (isApiFailure(error) && error.response !== undefined) || error instanceof PreRecordedHttpError;
}

/** The session is no longer valid: the entry waits, unmarked, for the user to sign in again. */
export function isUnauthorized(error: unknown): boolean {
  return statusOf(error) === 401;
}

/**
 * A request that may have been carried out although it failed: it was sent and its answer was
 * lost (a time-out, an answer that broke off or is not JSON), or the answer says the server
 * failed (5xx). A request that could not be sent at all (offline, refused) has not.
 */
export function mayHaveReachedServer(error: unknown): boolean {
  const status = statusOf(error);
  if (status !== undefined) return status >= 500;
  if (isApiFailure(error)) return error.code === 'ECONNABORTED' || error.code === 'ETIMEDOUT';
  if (error instanceof SyntaxError) return true;
  // The native HTTP client's texts for a request that was sent: "... timed out", "the answer
  // from ... broke off: ...".
  return error instanceof Error && /timed out|broke off/.test(error.message);
}

export function isStorageFullRefusal(error: unknown): boolean {
  return error instanceof PreRecordedHttpError && error.status === 402 && error.errorCode === 'STORAGE_LIMIT_REACHED';
}

/** The text kept with a refused entry and shown in its alert. */
export function saveRefusalMessage(error: unknown): string {
  if (error instanceof PreRecordedHttpError) return error.details ?? error.message;
  if (error instanceof Error) return error.message;
  return String(error);
}

export type FailureKind = 'unauthorized' | 'retry' | 'waiting' | 'refused' | 'permanent' | 'rejected';

/**
 * What to do with one failed attempt. `refused`: the entry stays, marked refused (a cloud
 * upload's non-OK answer, a storage provider this app cannot use, its own files unusable).
 * `rejected`: a registration the server refused (the caller first asks whether it exists).
 * `waiting`: its recording's folder is not reachable now; the entry stays as it is, untold.
 * `unauthorized` also covers an entry whose owner is not the one signed in.
 */
export function classifyFailure(error: unknown): FailureKind {
  if (error instanceof PermanentSyncError) return 'permanent';
  if (isUnauthorized(error) || error instanceof OwnerNotSignedIn) return 'unauthorized';
  if (error instanceof RecordingsFolderMissing) return 'waiting';
  if (error instanceof LocalFileRefusal || isRefusal(error)) return 'refused';
  if (isRetryableError(error)) return 'retry';
  return 'rejected';
}
