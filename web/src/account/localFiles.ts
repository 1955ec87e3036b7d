// The account screen's use of the user's files: pick one picture, read its bytes.
import { dialog, fs } from '../shell';

/** The open-file dialog for one picture; null when cancelled. */
export function pickImageFile(): Promise<string | null> {
  return dialog.open({ directory: false, filters: [{ name: 'Image', extensions: ['jpg', 'jpeg', 'png', 'webp'] }] });
}

export function readFileBytes(path: string): Promise<Uint8Array> {
  return fs.readFile(path);
}
