// The app's identity as the native side reports it.
import { invoke } from './core';

export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

export function getName(): Promise<string> {
  return invoke<string>('plugin:app|name');
}

export interface IconImage {
  width: number;
  height: number;
  rgba: number[];
}

export function defaultWindowIcon(): Promise<IconImage> {
  return invoke<IconImage>('plugin:app|default_window_icon');
}
