// The refine flow: upload the audio, start the job, poll it until it ends, store the result where
// the transcript lives, then acknowledge it. It does not depend on the screen (leaving it does
// not stop a refine), but it stops at once, silently, when the session it started in ends.
import { mergeLocalTranscript } from '../../server/localRecordingStorage';
import type { LocalTranscript } from '../../server/localRecordingStorage';
import { updateTranscriptContent } from '../../server/recordingsApi';
import type { RecordingRow } from '../../server/recordingTypes';
import { ackRefineJob, getRefineJob, startRefineJob, uploadAudioForRefine, type RefineJob } from './jobsApi';
import { progressForStatus, type RefineStage } from './refineRules';

export const REFINE_POLL_MS = 3000;

/** Thrown when the session the refine started in has ended: no request, store, ack or alert follows. */
export class RefineStopped extends Error {
  constructor() {
    super('The refine stopped with the session.');
  }
}

export interface RefineArgs {
  row: RecordingRow;
  recordingId: string;
  audioUrl: string;
  contentLanguage?: string;
  onStage: (stage: RefineStage, progress: number) => void;
  /** False once the session this refine belongs to has ended. */
  stillCurrent: () => boolean;
  pollMs?: number;
}

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function store(row: RecordingRow, recordingId: string, job: RefineJob): Promise<void> {
  const location = row.transcript_location;
  if (!location) return;
  const segments = job.segments as unknown[];
  if (row.file_location === 'local') {
    const fields: Partial<LocalTranscript> = { segments: segments as LocalTranscript['segments'], is_refined: true };
    if (job.summary_regenerated) {
      fields.summary = job.summary ?? null;
      fields.action_items = job.action_items ?? null;
    }
    await mergeLocalTranscript(location, fields);
    return;
  }
  const regenerated = job.summary_regenerated
    ? {
        summary: job.summary ?? undefined,
        actionItems: job.action_items ?? undefined,
        summaryEn: job.summary_en ?? undefined,
        actionItemsEn: job.action_items_en ?? undefined,
        originalLanguage: job.original_language ?? undefined,
      }
    : {};
  await updateTranscriptContent({ recordingId, transcriptLocation: location, newSegments: segments, isRefined: true, ...regenerated });
}

/** Runs one refine to its end; answers whether the summary was regenerated. */
export async function runRefine(args: RefineArgs): Promise<{ summaryRegenerated: boolean }> {
  const { row, recordingId, onStage, stillCurrent, pollMs = REFINE_POLL_MS } = args;
  const check = () => {
    if (!stillCurrent()) throw new RefineStopped();
  };
  onStage('uploading', 20);
  const uniqueFilename = await uploadAudioForRefine(args.audioUrl, row.file_name ?? '', row.file_location === 'local' ? row.file_url : null);
  check();
  onStage('queued', 45);
  const job = await startRefineJob({ uniqueFilename, recordingId, fileName: row.file_name ?? '', contentLanguage: args.contentLanguage });
  check();
  let status = await getRefineJob(job.job_id);
  check();
  while (status.status !== 'complete' && status.status !== 'failed') {
    await wait(pollMs);
    check();
    onStage(status.status, progressForStatus(status.status));
    status = await getRefineJob(job.job_id);
    check();
  }
  if (status.status === 'failed') throw new Error(status.error_detail || 'Refinement failed. Please try again.');
  if (!Array.isArray(status.segments) || status.segments.length === 0) throw new Error('The refined transcript came back empty.');
  onStage('saving', 95);
  await store(row, recordingId, status);
  check();
  await ackRefineJob(job.job_id);
  onStage('complete', 100);
  return { summaryRegenerated: status.summary_regenerated === true };
}
