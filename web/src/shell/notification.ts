// Desktop notifications. This desktop asks no per-app permission, so the permission queries
// answer "granted".
import { invoke } from './core';

export type Permission = 'granted' | 'denied' | 'default';

export interface NotificationOptions {
  title: string;
  body?: string;
  /** An icon name from the desktop's theme. */
  icon?: string;
}

export function isPermissionGranted(): Promise<boolean> {
  return invoke<boolean>('plugin:notification|is_permission_granted');
}

export function requestPermission(): Promise<Permission> {
  return invoke<Permission>('plugin:notification|request_permission');
}

/** Resolves with the desktop's id of the notification. */
export function sendNotification(options: NotificationOptions | string): Promise<number> {
  const o = typeof options === 'string' ? { title: options } : options;
  return invoke<number>('plugin:notification|notify', { options: o });
}
