// Ending or restarting the program (the quit flow exits with code 0).
import { invoke } from './core';

export function exit(code = 0): Promise<void> {
  return invoke('plugin:process|exit', { code });
}

export function relaunch(): Promise<void> {
  return invoke('plugin:process|restart');
}
