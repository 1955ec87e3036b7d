// What the share dialog's buttons do, apart from its view: making the link and fetching the audio.
import { AUDIO_FILE_NAME } from '../../lib/recordingPaths';
import { errorMessage } from '../../server/errors';
import { httpFetch } from '../../server/http';
import { readLocalAudio, readLocalTranscript } from '../../server/localRecordingStorage';
import { isOnGoogleDrive, isOnOneDrive } from '../../server/recordingLabels';
import { getGoogleDriveFile, getOneDriveFile, getPlatformStorageAccess } from '../../server/recordingsApi';
import type { RecordingRow } from '../../server/recordingTypes';
import { normalizeSegments } from '../../server/transcript';
import { isSecureServerUrl } from '../../server/urls';
import { createShareLink, uploadAndShare, type ShareLink } from './shareApi';
import { shareFailureText } from './shareRules';

const NO_LOCAL_AUDIO = "This recording's audio file isn't available on this device.";

export async function makeShareLink(recording: RecordingRow, audioDeleted: boolean, allowedEmails: string[], regenerate: boolean): Promise<ShareLink> {
  const id = String(recording.id ?? '');
  if (recording.file_location !== 'local') return createShareLink(id, { allowedEmails, regenerate });
  if (audioDeleted) throw new Error("This recording's audio file was deleted, so a share link can no longer be created for it.");
  const [audio, transcript] = await Promise.all([readLocalAudio(recording.file_url), readLocalTranscript(recording.transcript_location)]);
  if (!audio) throw new Error(NO_LOCAL_AUDIO);
  return uploadAndShare({
    recordingId: id,
    audio,
    audioFileName: AUDIO_FILE_NAME,
    title: recording.file_name ?? '',
    durationSeconds: recording.duration ?? 0,
    segments: transcript ? normalizeSegments(transcript.segments) : null,
    summary: transcript?.summary ?? null,
    actionItems: transcript?.action_items ?? null,
    allowedEmails,
    regenerate,
  });
}

export function shareErrorText(err: unknown, recording: RecordingRow): string {
  return shareFailureText(errorMessage(err, 'Failed to generate link. Please try again.'), isOnGoogleDrive(recording) || isOnOneDrive(recording));
}

/** The recording's audio bytes, from this device or from the link the server hands out. */
export async function fetchShareAudio(recording: RecordingRow): Promise<Uint8Array> {
  if (recording.file_location === 'local') {
    const audio = await readLocalAudio(recording.file_url);
    if (!audio) throw new Error(NO_LOCAL_AUDIO);
    return audio;
  }
  const id = String(recording.id ?? '');
  const content = isOnGoogleDrive(recording) ? await getGoogleDriveFile(id) : isOnOneDrive(recording) ? await getOneDriveFile(id) : await getPlatformStorageAccess(id);
  const url = content?.audio_url;
  if (!url) throw new Error('Audio is not available for this recording.');
  // Server-given links are loaded only over https (loopback in development builds).
  if (!isSecureServerUrl(url)) throw new Error('Failed to download the audio file.');
  const res = await httpFetch(url, { method: 'GET' });
  if (!res.ok) throw new Error('Failed to download the audio file.');
  return res.bytes();
}

/** The extension of the file kept on this device, when it has one the save filter knows. */
export function localExtension(recording: RecordingRow): string {
  const m = recording.file_location === 'local' ? /\.(wav|mp3|m4a)$/i.exec(recording.file_url ?? '') : null;
  return m ? m[1].toLowerCase() : 'wav';
}
