// The system's file pickers and message boxes, modal over the calling window. A picked file may
// be read or written through the fs module even when it lies outside the usual folders.
import { call } from './errors';

export interface DialogFilter {
  name: string;
  /** Without the dot: ["wav", "mp3", "m4a"]. Matched in any letter case. */
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  /** A folder to start in, or a file to preselect. */
  defaultPath?: string;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  /** A file name (offered in the Downloads folder) or an absolute path. */
  defaultPath?: string;
}

export interface MessageDialogOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  buttons?: 'Ok' | 'OkCancel' | 'YesNo';
}

/** Lets the user pick one file (or folder); null when cancelled. */
export function open(options: OpenDialogOptions = {}): Promise<string | null> {
  return call<string | null>('plugin:dialog|open', { options: { ...options, multiple: false } });
}

/** Lets the user pick several files; null when cancelled. */
export function openMany(options: OpenDialogOptions = {}): Promise<string[] | null> {
  return call<string[] | null>('plugin:dialog|open', { options: { ...options, multiple: true } });
}

/** Asks where to save; the chosen path, or null when cancelled. The file is not written. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return call<string | null>('plugin:dialog|save', { options });
}

/** Shows a message; true when the user pressed OK or Yes. */
export function message(text: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return call<boolean>('plugin:dialog|message', { message: text, options });
}
