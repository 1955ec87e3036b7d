// A recording's content wherever it lives (its local files, a linked drive, the platform's
// storage), and the automatic summary that follows a save.
import { apiClient, withToken } from './apiClient';
import { generateSummary } from './assistant';
import { describeError } from './errors';
import { localFileExists, mergeLocalTranscript, readLocalTranscript } from './localRecordingStorage';
import { isOnGoogleDrive, isOnOneDrive } from './recordingLabels';
import { getGoogleDriveFile, getOneDriveFile, getPlatformStorageAccess } from './recordingsApi';
import type { RecordingContent, RecordingRow } from './recordingTypes';
import { segmentsToText, type TranscriptSegment } from './transcript';
import { isSecureServerUrl } from './urls';

const orNull = <T>(v: T | undefined | null): T | null => (v === undefined ? null : v);

/** A server's audio link is used only when it is a secure address; the link is never logged. */
function secureAudio(content: RecordingContent): RecordingContent {
  const url = content?.audio_url;
  if (typeof url === 'string' && url !== '' && !isSecureServerUrl(url)) {
    console.warn('[recordings] ignoring an audio link that is not https');
    return { ...content, audio_url: null };
  }
  return content;
}

export async function getRecordingContent(row: RecordingRow): Promise<RecordingContent> {
  if (row.file_location === 'local') {
    // The audio is not read here: content is cached and shared (the quick view reads it too),
    // and an object URL in it would outlive the player that revokes it.
    const [t, audioHere] = await Promise.all([readLocalTranscript(row.transcript_location ?? ''), localFileExists(row.file_url)]);
    return {
      audio_url: null,
      audio_file: audioHere ? (row.file_url ?? null) : null,
      transcript_data: {
        segments: Array.isArray(t?.segments) ? (t.segments as unknown as TranscriptSegment[]) : [],
        summary: orNull(t?.summary),
        action_items: orNull(t?.action_items),
        summary_en: orNull(t?.summary_en),
        action_items_en: orNull(t?.action_items_en),
        original_language: orNull(t?.original_language),
        isRefined: t?.is_refined === true,
      },
    };
  }
  const id = String(row.id);
  if (isOnGoogleDrive(row)) {
    const { audio_url, transcript_data } = await getGoogleDriveFile(id);
    return secureAudio({ audio_url, transcript_data });
  }
  if (isOnOneDrive(row)) {
    const { audio_url, transcript_data } = await getOneDriveFile(id);
    return secureAudio({ audio_url, transcript_data });
  }
  return secureAudio(await getPlatformStorageAccess(id));
}

export interface AutoSummarizeArgs {
  recordingId: string;
  segments: TranscriptSegment[];
  language?: string | null;
  localTranscriptPath?: string | null;
  /** The session that saved the recording: its token carries every request, and its user's
   *  folder holds the local transcript. The signed-in session when not given. */
  session?: { token: string; userId: string };
  /** Runs the step that stores the summary, or answers false without running it (the recording
   *  was deleted meanwhile); by default it always runs. */
  storeUnlessDeleted?: (store: () => Promise<unknown>) => Promise<boolean>;
}

/** Summarises a saved recording and keeps the result with it. Never fails (run unawaited). */
export async function autoSummarize(args: AutoSummarizeArgs): Promise<void> {
  try {
    const text = segmentsToText(args.segments).trim();
    if (!text) return;
    const answer = await generateSummary(text, args.language || 'english', { token: args.session?.token });
    const summary = typeof answer?.summary === 'string' && answer.summary !== '' ? answer.summary : null;
    const items = Array.isArray(answer?.action_items) ? answer.action_items : null;
    if (!summary && !items?.length) return;
    const localPath = args.localTranscriptPath;
    const store = async () => {
      if (localPath) {
        await mergeLocalTranscript(localPath, { summary, action_items: items }, { owner: args.session?.userId });
        return;
      }
      const body: Record<string, unknown> = { transcript_location: '', recording_id: args.recordingId };
      if (summary) body.summary = summary;
      if (items) body.action_items = items;
      await apiClient.post('/database/update/transcript-content', body, withToken(args.session?.token));
    };
    if (!args.storeUnlessDeleted) await store();
    else if (!(await args.storeUnlessDeleted(store))) console.info(`[auto-summary] dropped: recording ${args.recordingId} was deleted meanwhile`);
  } catch (err) {
    console.warn('[auto-summary] failed (non-fatal):', describeError(err));
  }
}
