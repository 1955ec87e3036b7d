// Signed updates (main window only). `check` offers only an update signed with the program's
// key, and `download` verifies the downloaded data before it is kept. Installing is not
// available on Linux and rejects with a text that says so.
import { Channel, invoke } from './core';

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: Record<string, unknown>;

  constructor(meta: UpdateMetadata) {
    this.rid = meta.rid;
    this.currentVersion = meta.currentVersion;
    this.version = meta.version;
    this.date = meta.date;
    this.body = meta.body;
    this.rawJson = meta.rawJson;
  }

  async download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const channel = new Channel<DownloadEvent>((e) => onEvent?.(e));
    try {
      await invoke('plugin:updater|download', { rid: this.rid, onEvent: channel });
    } finally {
      channel.close();
    }
  }

  install(): Promise<void> {
    return invoke('plugin:updater|install', { rid: this.rid });
  }

  downloadAndInstall(): Promise<void> {
    return invoke('plugin:updater|download_and_install', { rid: this.rid });
  }
}

/** The newer version the update server offers, or null when there is none. */
export async function check(): Promise<Update | null> {
  const meta = await invoke<UpdateMetadata | null>('plugin:updater|check');
  return meta ? new Update(meta) : null;
}
