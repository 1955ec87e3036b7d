// Launch at login (main window only).
import { invoke } from './core';

export function enable(): Promise<void> {
  return invoke('plugin:autostart|enable');
}

export function disable(): Promise<void> {
  return invoke('plugin:autostart|disable');
}

export function isEnabled(): Promise<boolean> {
  return invoke<boolean>('plugin:autostart|is_enabled');
}
