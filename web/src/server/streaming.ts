// The streaming speech service's short-lived key, and the reports the recorder sends alongside.
import { apiClient, unwrapData } from './apiClient';
import { describeError } from './errors';

export interface StreamingToken {
  key: string;
}

export async function getStreamingToken(): Promise<StreamingToken> {
  const res = await apiClient.get('/deepgram/token');
  return unwrapData(res.data);
}

/** Fire and forget: a failure reaches nobody. */
export async function registerStreamingSession(meetingId: string): Promise<void> {
  try {
    await apiClient.post('/deepgram/session', { meeting_id: meetingId });
  } catch (err) {
    console.warn('[recording] registering the streaming session failed (non-fatal):', describeError(err));
  }
}

/** Every failure is swallowed. */
export async function reportDiscardedRecordingTime(seconds: number): Promise<void> {
  try {
    await apiClient.post('/database/recording-time/discarded', { duration_seconds: seconds });
  } catch (err) {
    console.warn('[recording] reporting discarded time failed (non-fatal):', describeError(err));
  }
}
