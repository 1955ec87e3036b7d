// Objects that live on the native side (images, menus, tray icons) and are freed by id.
import { invoke } from './core';

export class Resource {
  #rid: number;

  constructor(rid: number) {
    this.#rid = rid;
  }

  get rid(): number {
    return this.#rid;
  }

  /** Frees the native object; the wrapper is unusable afterwards. */
  async close(): Promise<void> {
    await invoke('plugin:resources|close', { rid: this.#rid });
  }
}
