// Images for the tray icon: from RGBA pixels or from encoded bytes (PNG and the like).
import { invoke } from './core';
import { Resource } from './resource';

export interface ImageSize {
  width: number;
  height: number;
}

/** Pixels as the page may already hold them (the default window icon has this shape). */
export interface RgbaImage extends ImageSize {
  rgba: number[] | Uint8Array;
}

export class Image extends Resource {
  static async new(rgba: number[] | Uint8Array, width: number, height: number): Promise<Image> {
    return new Image(await invoke<number>('plugin:image|new', { rgba: Array.from(rgba), width, height }));
  }

  static async fromBytes(bytes: Uint8Array | ArrayBuffer): Promise<Image> {
    const body = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    return new Image(await invoke<number>('plugin:image|from_bytes', body));
  }

  async rgba(): Promise<Uint8Array> {
    return new Uint8Array(await invoke<ArrayBuffer>('plugin:image|rgba', { rid: this.rid }));
  }

  size(): Promise<ImageSize> {
    return invoke<ImageSize>('plugin:image|size', { rid: this.rid });
  }
}

/** What commands accept as an icon: an image's id, or the pixels themselves. */
export function iconArg(icon: Image | RgbaImage | null | undefined): number | { rgba: number[]; width: number; height: number } | null {
  if (!icon) return null;
  if (icon instanceof Image) return icon.rid;
  return { rgba: Array.from(icon.rgba), width: icon.width, height: icon.height };
}
