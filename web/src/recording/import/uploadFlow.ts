// The import of an audio file: checks, the upload (whole, or in chunks strictly one after another),
// following the server's transcription job, and the save of the result. One import at a time per
// window. Only a whole upload (at most 10 MiB) passes through the page; chunks and saves are read
// natively from the file. Cancel stops the flow under way: the chunk in flight is aborted (which
// closes the file), no further request goes, polling stops, and a job that the server reports
// after Cancel is discarded there.
import { sessionUser } from '../../server/authStore';
import { errorMessage } from '../../server/errors';
import { useLanguageStore } from '../../server/languageStore';
import {
  discardPreRecordedJob,
  finalizeChunkedUpload,
  getActivePreRecordedJob,
  getPreRecordedJobStatus,
  initChunkedUpload,
  uploadChunk,
  uploadPreRecorded,
} from '../../server/preRecorded';
import { copyRecordingFiles } from '../../server/importedRecordingFiles';
import { autoSummarize } from '../../server/recordingContent';
import { invalidateRecordings } from '../../server/recordingsApi';
import { uploadRecordingToCloud } from '../../server/recordingUploads';
import { resolveSaveDestination, uploadProviderFor, type SaveDestination } from '../../server/storagePreference';
import { normalizeSegments } from '../../server/transcript';
import { useUploadStore } from '../../server/uploadStore';
import { dialog, fs } from '../../shell';
import { registerLocalOnce } from '../saving/syncEntry';
import {
  chunkCount,
  chunkProgress,
  extensionOf,
  fileNameOf,
  isAcceptedExtension,
  MAX_UPLOAD_BYTES,
  SINGLE_UPLOAD_MAX_BYTES,
  unsupportedTypeText,
  UPLOAD_CHUNK_BYTES,
  uploadTimings,
} from './limits';

export const FILE_CHANGED_TEXT =
  'The file changed while it was being uploaded (its size is no longer what it was when the upload started). Choose it again to upload it.';

/** One run of `startUpload`; Cancel (or a new run) ends it. */
interface Run {
  readonly abort: AbortController;
  /** One key per import, so an upload repeated by the transport counts once. */
  readonly uploadKey: string;
}

let current: Run | null = null;

/** The recording id and idempotency key of the save, one per transcribed import (not per
 *  attempt): a retried save rewrites the same folder and is not stored twice. */
let saveIdentity: { jobId: string; recordingId: string; idempotencyKey: string } | null = null;

class Cancelled extends Error {}

const store = () => useUploadStore.getState();
const language = () => useLanguageStore.getState().language;

function endRun(): void {
  current?.abort.abort();
  current = null;
}

/** The system's file picker for one audio file; null when cancelled. */
export function pickAudioFile(): Promise<string | null> {
  return dialog.open({ directory: false, filters: [{ name: 'Audio', extensions: ['wav', 'mp3', 'm4a'] }] });
}

export async function startUpload(path: string): Promise<void> {
  endRun();
  const run: Run = { abort: new AbortController(), uploadKey: crypto.randomUUID() };
  current = run;
  const alive = () => current === run;
  const check = () => {
    if (!alive()) throw new Cancelled();
  };
  saveIdentity = null;
  store().reset();
  const fileName = fileNameOf(path);
  const extension = extensionOf(fileName);
  if (!isAcceptedExtension(extension)) {
    store().set({ phase: 'error', error: unsupportedTypeText(extension) });
    return;
  }
  store().set({ phase: 'reading', fileName, filePath: path });
  let jobId: string;
  try {
    const size = (await fs.stat(path)).size;
    check();
    if (size > MAX_UPLOAD_BYTES) {
      store().set({ phase: 'error', error: 'That file is larger than the 1 GB limit.' });
      return;
    }
    const active = await getActivePreRecordedJob();
    check();
    if (active && active.status !== 'complete') {
      store().set({ phase: 'error', error: 'Another upload is still being transcribed. Finish or discard it first.' });
      return;
    }
    store().set({ phase: 'uploading', progress: 0 });
    const answer = size > SINGLE_UPLOAD_MAX_BYTES ? await uploadInChunks(run, path, fileName, size) : await uploadWhole(run, path, fileName, size);
    jobId = answer.job_id;
  } catch (err) {
    if (!alive()) return;
    console.error('[upload] failed:', err);
    store().set({ phase: 'error', error: errorMessage(err, 'The upload failed.') });
    return;
  }
  if (!alive()) {
    // The server made a job after the user cancelled: nobody will follow it.
    discardQuietly(jobId);
    return;
  }
  store().set({ jobId, phase: 'transcribing', progress: null });
  await pollTranscriptionJob(run, jobId);
}

async function uploadWhole(run: Run, path: string, fileName: string, size: number) {
  const bytes = await fs.readFile(path);
  if (bytes.length !== size) throw new Error(FILE_CHANGED_TEXT);
  if (current !== run) throw new Cancelled();
  store().set({ progress: 50 });
  // Not aborted by Cancel: a job it makes is discarded when its id arrives.
  const answer = await uploadPreRecorded({ bytes, fileName, language: language(), idempotencyKey: run.uploadKey });
  if (current === run) store().set({ progress: 100 });
  return answer;
}

async function uploadInChunks(run: Run, path: string, fileName: string, size: number) {
  const chunks = chunkCount(size);
  const { signal } = run.abort;
  const { upload_id: uploadId } = await initChunkedUpload({
    totalChunks: chunks,
    totalSizeBytes: size,
    fileExtension: extensionOf(fileName),
    originalFilename: fileName,
    language: language(),
  });
  // Each chunk is a range of the file that the native side reads from disk while it sends it. The
  // size is checked before every chunk and after a failed one: a file that shrank or grew since
  // its size was read would arrive short or mixed, so its upload fails and no last chunk goes.
  const sizeNow = () => fs.stat(path).then((info) => info.size, () => -1);
  let combined: unknown;
  for (let index = 0; index < chunks; index++) {
    if (current !== run) throw new Cancelled();
    const offset = index * UPLOAD_CHUNK_BYTES;
    const isLastChunk = index === chunks - 1;
    if ((await sizeNow()) !== size) throw new Error(FILE_CHANGED_TEXT);
    if (current !== run) throw new Cancelled();
    let answer;
    try {
      const chunk = { path, offset, length: Math.min(UPLOAD_CHUNK_BYTES, size - offset) };
      answer = await uploadChunk({ uploadId, chunkIndex: index, isLastChunk, chunk }, { signal });
    } catch (err) {
      if (current === run && (await sizeNow()) !== size) throw new Error(FILE_CHANGED_TEXT, { cause: err });
      throw err;
    }
    if (isLastChunk) combined = answer?.combined_file_path;
    if (current === run) store().set({ progress: chunkProgress(index, chunks) });
  }
  if (typeof combined !== 'string' || combined === '') throw new Error('The server did not return a combined file path for the upload.');
  if (current !== run) throw new Cancelled();
  return finalizeChunkedUpload({ combinedFilePath: combined, fileName, language: language(), idempotencyKey: run.uploadKey });
}

function pause(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(done, ms);
    function done() {
      clearTimeout(timer);
      signal.removeEventListener('abort', done);
      resolve();
    }
    signal.addEventListener('abort', done, { once: true });
  });
}

/** Reads the job's status at once and after every pause until it ends or the deadline passes. */
async function pollTranscriptionJob(run: Run, jobId: string): Promise<void> {
  const alive = () => current === run;
  const deadline = Date.now() + uploadTimings.pollLimitMs;
  while (Date.now() < deadline) {
    let job;
    try {
      job = await getPreRecordedJobStatus(jobId);
    } catch (err) {
      if (alive()) store().set({ phase: 'error', error: errorMessage(err, 'Lost track of the transcription job.') });
      return;
    }
    if (!alive()) return;
    if (job?.status === 'complete') {
      const raw = Array.isArray(job.transcript) ? job.transcript : [];
      store().set({ phase: 'ready', durationSeconds: job.duration_seconds ?? 0, rawTranscript: raw, transcript: normalizeSegments(raw) });
      return;
    }
    if (job?.status === 'failed') {
      store().set({ phase: 'error', error: job.error_detail || 'Transcription failed.' });
      return;
    }
    store().set({ phase: 'transcribing' });
    await pause(uploadTimings.pollIntervalMs, run.abort.signal);
    if (!alive()) return;
  }
  store().set({ phase: 'error', error: 'Transcription is taking longer than expected. Check back shortly.' });
}

function discardQuietly(jobId: string): void {
  void discardPreRecordedJob(jobId).catch((err) => console.error('[upload] discard failed (non-fatal):', err));
}

/** Cancel: stops the flow under way, discards the job known so far, and forgets the import. */
export async function discardUpload(): Promise<void> {
  endRun();
  const { jobId } = store();
  if (jobId) {
    try {
      await discardPreRecordedJob(jobId);
    } catch (err) {
      console.error('[upload] discard failed (non-fatal):', err);
    }
  }
  saveIdentity = null;
  store().reset();
}

/** At sign-out: stops the flow and forgets the import (the server is no longer ours to tell). */
export async function resetUpload(): Promise<void> {
  endRun();
  saveIdentity = null;
  store().reset();
}

function identityFor(jobId: string) {
  if (saveIdentity?.jobId !== jobId) saveIdentity = { jobId, recordingId: crypto.randomUUID(), idempotencyKey: crypto.randomUUID() };
  return saveIdentity;
}

/** Saves the transcribed import; true when stored. The audio is copied or streamed natively from
 *  where it lies, never read into the page. */
export async function saveUpload(title: string, tags: string[], destinationOverride?: SaveDestination | null): Promise<boolean> {
  const { filePath, fileName, jobId, transcript, durationSeconds } = store();
  if (!filePath || !fileName || !jobId) return false;
  store().set({ phase: 'saving', error: null });
  const { recordingId, idempotencyKey } = identityFor(jobId);
  const lang = language();
  try {
    const destination = await resolveSaveDestination(destinationOverride);
    let savedId: string;
    let localTranscriptPath: string | undefined;
    if (destination === 'local') {
      const user = sessionUser();
      if (!user?.id) throw new Error("You're signed out — sign in again to save this recording.");
      const paths = await copyRecordingFiles({
        userId: user.id,
        recordingId,
        audioFileName: fileName,
        sourcePath: filePath,
        content: { segments: transcript as unknown as Array<Record<string, unknown>>, summary: null, action_items: null },
      });
      localTranscriptPath = paths.transcriptPath;
      const answer = await registerLocalOnce({
        id: recordingId,
        fileName: title,
        fileTags: tags,
        audioPath: paths.audioPath,
        transcriptPath: paths.transcriptPath,
        durationSeconds,
        language: lang,
        recordingType: 'pre-recorded',
        preRecordedJobId: jobId,
      });
      savedId = answer.id;
    } else {
      const answer = await uploadRecordingToCloud({
        recordingId,
        audioPath: filePath,
        fileName,
        title,
        tags,
        durationSeconds,
        segments: transcript,
        recordingType: 'pre-recorded',
        preRecordedJobId: jobId,
        language: lang,
        cloudProvider: uploadProviderFor(destination),
        idempotencyKey,
      });
      savedId = answer.id;
    }
    void autoSummarize({ recordingId: savedId, segments: transcript, language: lang, localTranscriptPath });
    invalidateRecordings();
    if (store().jobId === jobId) {
      saveIdentity = null;
      store().reset();
    }
    return true;
  } catch (err) {
    console.error('[upload] save failed:', err);
    if (store().jobId === jobId) store().set({ phase: 'ready', error: errorMessage(err, 'Could not save the recording.') });
    return false;
  }
}
