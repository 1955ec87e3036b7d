// The view of a recording shared by link, as the server gives it to whoever opens the link.
import { apiClient, unwrapData } from '../../server/apiClient';
import type { SharedRecordingView } from './sharedView';

export async function getSharedRecording(token: string): Promise<SharedRecordingView | null> {
  return unwrapData<SharedRecordingView | null>((await apiClient.get(`/sharing/view/${encodeURIComponent(token)}`)).data);
}
