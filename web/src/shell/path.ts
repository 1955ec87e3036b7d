// The user's and the app's folders, and path texts joined and taken apart (POSIX rules, done by
// the native side so every part of the app agrees on them).
import { call } from './errors';

type Folder = 'download' | 'home' | 'desktop' | 'document' | 'audio' | 'appData' | 'appLocalData' | 'appLog' | 'resource';

function folder(directory: Folder): Promise<string> {
  return call<string>('plugin:path|resolve_directory', { directory });
}

/** The user's Downloads folder (the local recordings live below it). */
export const downloadDir = () => folder('download');
export const homeDir = () => folder('home');
export const desktopDir = () => folder('desktop');
export const documentDir = () => folder('document');
export const audioDir = () => folder('audio');
/** The app's data folder (the settings file lives here). */
export const appDataDir = () => folder('appData');
export const appLocalDataDir = () => folder('appLocalData');
export const appLogDir = () => folder('appLog');
export const resourceDir = () => folder('resource');

/** The parts joined with "/" and normalised; a later absolute part does not start a new root. */
export function join(...paths: string[]): Promise<string> {
  return call<string>('plugin:path|join', { paths });
}

/** Absolute: from the last absolute part (or the working folder), then normalised. */
export function resolve(...paths: string[]): Promise<string> {
  return call<string>('plugin:path|resolve', { paths });
}

/** "//" collapsed, "." dropped, ".." resolved textually (never above the root). */
export function normalize(path: string): Promise<string> {
  return call<string>('plugin:path|normalize', { path });
}

export function dirname(path: string): Promise<string> {
  return call<string>('plugin:path|dirname', { path });
}

export function basename(path: string, ext?: string): Promise<string> {
  return call<string>('plugin:path|basename', { path, ext });
}

/** The last "." and what follows in the last element ("" for none or a leading dot only). */
export function extname(path: string): Promise<string> {
  return call<string>('plugin:path|extname', { path });
}

export function isAbsolute(path: string): Promise<boolean> {
  return call<boolean>('plugin:path|is_absolute', { path });
}

export const sep = '/';
