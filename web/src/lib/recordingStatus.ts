// What the frame needs to know of the recorder: its status. The frame plugs the recorder's store
// in with `connectRecordingStatus` at start-up; until then the status is "idle".
import { useSyncExternalStore } from 'react';

export type RecordingStatus = 'idle' | 'connecting' | 'recording' | 'paused' | 'stopping' | 'reviewing' | 'finalizing';

/** Every status but "idle" pins the main window to the recording screen. */
export const ACTIVE_RECORDING_STATUSES: readonly RecordingStatus[] = [
  'connecting',
  'recording',
  'paused',
  'stopping',
  'reviewing',
  'finalizing',
];

export function isActiveRecordingStatus(status: string): boolean {
  return (ACTIVE_RECORDING_STATUSES as readonly string[]).includes(status);
}

export interface RecordingStatusSource {
  getStatus(): RecordingStatus;
  subscribe(listener: () => void): () => void;
}

const idleSource: RecordingStatusSource = { getStatus: () => 'idle', subscribe: () => () => {} };
let source: RecordingStatusSource = idleSource;
const watchers = new Set<() => void>();

/** Called once by the frame at start-up; passing null returns to "idle". */
export function connectRecordingStatus(next: RecordingStatusSource | null): void {
  source = next ?? idleSource;
  for (const w of [...watchers]) w();
}

export function getRecordingStatus(): RecordingStatus {
  return source.getStatus();
}

function subscribe(listener: () => void): () => void {
  let off = source.subscribe(listener);
  const resubscribe = () => {
    off();
    off = source.subscribe(listener);
    listener();
  };
  watchers.add(resubscribe);
  return () => {
    watchers.delete(resubscribe);
    off();
  };
}

export function useRecordingStatus(): RecordingStatus {
  return useSyncExternalStore(subscribe, getRecordingStatus);
}
