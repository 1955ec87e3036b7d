// The account screen's use of the user's files: pick one picture, read its bytes.
import { invoke } from '../shell';

/** The open-file dialog for one picture; null when cancelled. */
export async function pickImageFile(): Promise<string | null> {
  const picked = await invoke<string | string[] | null>('plugin:dialog|open', {
    options: { multiple: false, directory: false, filters: [{ name: 'Image', extensions: ['jpg', 'jpeg', 'png', 'webp'] }] },
  });
  return Array.isArray(picked) ? (picked[0] ?? null) : picked;
}

export async function readFileBytes(path: string): Promise<Uint8Array> {
  const data = await invoke<ArrayBuffer | number[]>('plugin:fs|read_file', { path });
  return data instanceof ArrayBuffer ? new Uint8Array(data) : Uint8Array.from(data);
}
