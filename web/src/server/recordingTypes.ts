// Recordings as the page reads them from the server. Every field of a row may be missing.
import type { Pagination } from './actionItems';
import type { TranscriptSegment } from './transcript';

export interface UploadLocation {
  storage_type?: string;
  file_type?: string;
  file_id?: string | number | null;
}

export interface RecordingRow {
  id?: string | number;
  file_name?: string;
  file_tags?: string[] | string;
  created_at?: string;
  duration?: number;
  language?: string;
  original_language?: string | null;
  recording_type?: 'live' | 'pre-recorded' | string;
  source?: string;
  source_platform?: string | null;
  file_location?: string;
  file_url?: string | null;
  transcript_location?: string | null;
  upload_locations?: UploadLocation[] | unknown;
  target_cloud_provider?: string | null;
  google_drive_file_id?: string | null;
  onedrive_file_id?: string | null;
  is_audio_file_deleted?: boolean;
  /** Client-side: a row made from a save that waits to reach the server. */
  pending_sync?: boolean;
  /** Client-side: a local row whose transcript file is not on this device. */
  is_on_other_device?: boolean;
  [field: string]: unknown;
}

export interface RecordingPage {
  items: RecordingRow[];
  pagination: Pagination;
}

/** A segment on the wire: [start, end, speaker, text]. */
export type SegmentTuple = [number, number, string | number | null, string];

export interface TranscriptData {
  segments: Array<SegmentTuple | TranscriptSegment>;
  summary: string | null;
  action_items: string[] | null;
  summary_en?: string | null;
  action_items_en?: string[] | null;
  original_language?: string | null;
  /** In server answers. */
  is_refined?: boolean;
  /** In content built from a local transcript. */
  isRefined?: boolean;
}

export interface RecordingContent {
  /** A link the page's audio element can load: the server's, for a recording in the cloud. */
  audio_url: string | null;
  /** A recording kept on this device: its audio file, when it is here. Not a link: each player
   *  reads the file into an object URL of its own (see `localAudioUrl`), which no cache holds. */
  audio_file?: string | null;
  transcript_data: TranscriptData;
}

export interface RecordingStats {
  monthly_recordings_count?: number;
  recording_time?: number;
  storage_used_bytes?: number;
  storage_limit_bytes?: number;
  storage_warning_level?: unknown;
  is_storage_full?: boolean;
}

export interface AttachmentRecord {
  id: string;
  url: string;
  content_type: string;
  file_name: string;
  timestamp_sec: number;
}

/** The largest photo the recording screen takes as an attachment (2 MiB). */
export const MAX_PHOTO_BYTES = 2_097_152;

/** The source this program sends with every registration and upload. */
export const RECORDING_SOURCE = 'desktop';

export function toSegmentTuple(segment: TranscriptSegment): SegmentTuple {
  return [segment.start ?? 0, segment.end ?? 0, segment.speaker ?? '', segment.text];
}
