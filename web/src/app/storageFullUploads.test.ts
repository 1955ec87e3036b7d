// @vitest-environment node
// (the uploads build their forms with the platform's FormData and Blob)
import { afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';

import { useAuthStore } from '../server/authStore';
import { uploadRecordingToCloud } from '../server/recordingUploads';
import { installShellDouble, type ShellDouble } from '../shell/double';
import { useAlertQueueStore } from '../ui/alerts';
import { connectLayers } from './startup';

let double: ShellDouble;
beforeAll(() => connectLayers('main'));
beforeEach(() => {
  double = installShellDouble({ config: { apiBaseUrl: 'https://api.example/api' } });
  double.system.http = () => ({ status: 402, body: { data: { error_code: 'STORAGE_LIMIT_REACHED' } } });
  useAuthStore.setState({ token: 'secret-token', user: { id: 1 }, hydrated: true });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  double.restore();
  useAlertQueueStore.setState({ queue: [] });
  vi.useRealTimers();
});

it('refused cloud uploads raise the storage-full alert once a minute, and none when the caller suppresses it', async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2033-01-01T00:00:00Z'));
  const upload = (suppress = false) =>
    uploadRecordingToCloud({
      recordingId: 'r',
      bytes: new Uint8Array(4),
      fileName: 'recording.wav',
      title: 't',
      tags: [],
      durationSeconds: 1,
      segments: [],
      recordingType: 'live',
      suppressStorageFullAlert: suppress,
    }).catch((e: Error) => e.name);
  expect(await upload(true)).toBe('PreRecordedHttpError');
  expect(useAlertQueueStore.getState().queue).toEqual([]);
  await upload();
  vi.setSystemTime(new Date('2033-01-01T00:00:30Z'));
  await upload();
  expect(useAlertQueueStore.getState().queue.map((a) => a.title)).toEqual(['ZudavUruza Storage Full']);
  vi.setSystemTime(new Date('2033-01-01T00:01:01Z'));
  await upload();
  expect(useAlertQueueStore.getState().queue).toHaveLength(2);
});
