import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import * as credentials from './credentials';
import * as dialog from './dialog';
import { installShellDouble, type ShellDouble } from './double';
import { ShellError } from './errors';
import * as fs from './fs';
import * as opener from './opener';
import * as path from './path';
import { Store } from './store';

let double: ShellDouble;
beforeEach(() => {
  double = installShellDouble();
});
afterEach(() => double.restore());

describe('fs', () => {
  it('writes raw bytes with the path in a header and reads them back', async () => {
    const dir = await path.join(await path.downloadDir(), 'VevurIviru', '7', 'r1');
    await fs.mkdir(dir, { recursive: true });
    const file = await path.join(dir, 'Grüße.wav');
    const bytes = new Uint8Array([0, 1, 2, 250, 255]);
    await fs.writeFile(file, bytes);
    const sent = double.callsTo('plugin:fs|write_file')[0];
    expect(sent.args).toBeInstanceOf(Uint8Array);
    expect(decodeURIComponent(sent.options!.headers!['x-fs-path'])).toBe('/home/user/Downloads/VevurIviru/7/r1/Grüße.wav');
    expect([...(await fs.readFile(file))]).toEqual([...bytes]);
    await fs.writeTextFile(`${dir}/transcript.json`, '{"segments":[],"t":"ü"}');
    expect(await fs.readTextFile(`${dir}/transcript.json`)).toBe('{"segments":[],"t":"ü"}');
    expect((await fs.stat(file)).size).toBe(5);
    await fs.remove(file);
    expect(await fs.exists(file)).toBe(false);
  });

  it('rejects with a ShellError carrying the native reason', async () => {
    const err = await fs.readFile('/etc/passwd').catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ShellError);
    expect((err as Error).message).toMatch(/^forbidden path: \/etc\/passwd/);
    await expect(fs.writeFile('/home/user/Downloads/no-such-folder/x', new Uint8Array(1))).rejects.toThrow(/No such file/);
  });

  it('takes a whole file the native side handed to the page, once, and fails when it did not arrive', async () => {
    const bytes = new Uint8Array([9, 8, 7, 0, 255]);
    double.handle('plugin:fs|read_file', (args) => {
      const id = (args as { handOver: number }).handOver;
      if (id % 2 === 1) window.__SHELL_FILE__?.(id, bytes.slice().buffer);
      return { handedOver: id };
    });
    const first = await fs.readFile('/home/user/Downloads/a.wav').catch((e: unknown) => e);
    const second = await fs.readFile('/home/user/Downloads/a.wav').catch((e: unknown) => e);
    const [got, missing] = first instanceof Uint8Array ? [first, second] : [second, first];
    expect([...(got as Uint8Array)]).toEqual([...bytes]);
    expect(missing).toBeInstanceOf(ShellError);
    expect((missing as Error).message).toMatch(/handed over but did not arrive/);
  });

  it('offers a large write to the native side in one piece, and sends the bytes when it asks for them', async () => {
    const file = '/home/user/Downloads/hour.wav';
    const bytes = new Uint8Array(1024 * 1024 + 1).map((_, i) => i * 7);
    const same = (a: Uint8Array | undefined, b: Uint8Array) => !!a && a.length === b.length && a.every((x, i) => x === b[i]);
    await fs.writeFile(file, bytes);
    const offered = double.callsTo('plugin:fs|write_file');
    expect(offered).toHaveLength(1);
    expect((offered[0].args as Uint8Array).length).toBe(0);
    expect(same(double.system.files.get(file), bytes)).toBe(true);
    expect(window.__SHELL_FILE_OUT__?.(Number(offered[0].options!.headers!['x-fs-hand-over']))).toBeUndefined();

    double.handle('plugin:fs|write_file', (args, options) =>
      options?.headers?.['x-fs-hand-over'] ? { sendBytes: true } : void double.system.files.set(file, args as Uint8Array),
    );
    const other = bytes.map((b) => 255 - b);
    await fs.writeFile(file, other);
    expect(same(double.system.files.get(file), other)).toBe(true);
  });

  it('writes a file given in pieces: offered as the pieces themselves, joined only when the native side asks for the bytes', async () => {
    const file = '/home/user/Downloads/pieces.wav';
    const whole = new Uint8Array(2 * 1024 * 1024 + 44).map((_, i) => i * 13);
    const pieces = [whole.subarray(0, 44), whole.subarray(44, 1024 * 1024 + 44), whole.subarray(1024 * 1024 + 44)];
    const same = (a: Uint8Array | undefined, b: Uint8Array) => !!a && a.length === b.length && a.every((x, i) => x === b[i]);
    let offered: unknown;
    double.handle('plugin:fs|write_file', (args, options) => {
      const id = options?.headers?.['x-fs-hand-over'];
      if (id === undefined) return void double.system.files.set(file, new Uint8Array(args as Uint8Array));
      offered = window.__SHELL_FILE_OUT__?.(Number(id));
      return { sendBytes: true };
    });
    await fs.writeFile(file, pieces);
    // The very pieces were offered, not a joined copy; the fallback then sent the joined bytes.
    expect(offered).toEqual(pieces);
    expect((offered as Uint8Array[])[1].buffer).toBe(whole.buffer);
    expect(same(double.system.files.get(file), whole)).toBe(true);

    const small = [new Uint8Array([1, 2]), new Uint8Array([3])];
    await fs.writeFile(file, small);
    expect([...double.system.files.get(file)!]).toEqual([1, 2, 3]);
  });

  it('reads a file in pieces through a handle', async () => {
    double.system.files.set('/home/user/Music/talk.mp3', new Uint8Array(11).map((_, i) => i));
    const handle = await fs.open('/home/user/Music/talk.mp3');
    const pieces: number[][] = [];
    for (;;) {
      const piece = await handle.read(5);
      if (piece.length === 0) break;
      pieces.push([...piece]);
    }
    await handle.close();
    expect(pieces).toEqual([[0, 1, 2, 3, 4], [5, 6, 7, 8, 9], [10]]);
    await expect(handle.read(1)).rejects.toThrow(/no open file/);
  });
});

describe('store', () => {
  it('gets what was set, undefined for an absent key, and deletes', async () => {
    const store = await Store.load('quorbel-desktop.json');
    expect(double.callsTo('plugin:store|load')[0].args).toEqual({ path: 'quorbel-desktop.json', options: { autoSave: true } });
    await store.set('user', { id: 0, name: 'A' });
    await store.set('preferredLanguage:0', undefined);
    expect(await store.get('user')).toEqual({ id: 0, name: 'A' });
    expect(await store.get('preferredLanguage:0')).toBeNull();
    expect(await store.get('missing')).toBeUndefined();
    expect(await store.delete('user')).toBe(true);
    expect(await store.keys()).toEqual(['preferredLanguage:0']);
    expect(double.system.stores.get('quorbel-desktop.json')?.has('user')).toBe(false);
  });
});

describe('dialog', () => {
  it('answers from the queue, records the request and lets the page write the picked file', async () => {
    double.system.dialogAnswers.push('/media/usb/Q3_review.wav', null);
    const picked = await dialog.save({ defaultPath: 'Q3_review.wav', filters: [{ name: 'Audio', extensions: ['wav', 'mp3', 'm4a'] }] });
    expect(picked).toBe('/media/usb/Q3_review.wav');
    expect(double.system.dialogRequests[0]).toEqual({
      kind: 'save',
      options: { defaultPath: 'Q3_review.wav', filters: [{ name: 'Audio', extensions: ['wav', 'mp3', 'm4a'] }] },
    });
    double.system.dirs.add('/media/usb');
    await fs.writeFile(picked!, new Uint8Array([1]));
    await expect(fs.writeFile('/media/usb/other.wav', new Uint8Array([1]))).rejects.toThrow(/forbidden path/);
    expect(await dialog.open({ filters: [{ name: 'Audio', extensions: ['wav'] }] })).toBeNull();
  });
});

describe('credentials', () => {
  it('keeps one token and says so readably when there is no keyring', async () => {
    expect(await credentials.getSessionToken()).toBeNull();
    await credentials.setSessionToken('a.b.c');
    expect(await credentials.getSessionToken()).toBe('a.b.c');
    expect(await credentials.deleteSessionToken()).toBe(true);
    double.system.keyring.available = false;
    await expect(credentials.setSessionToken('a.b.c')).rejects.toThrow(/Secret Service\) is not available/);
  });
});

describe('opener', () => {
  it('opens web links that would open a new window, and leaves every other click to the page', async () => {
    opener.interceptLinkClicks();
    opener.interceptLinkClicks();
    // Seen last on the way up; then the test environment is kept from navigating.
    let prevented = false;
    const last = (e: Event) => {
      prevented = e.defaultPrevented;
      e.preventDefault();
    };
    window.addEventListener('click', last);
    const click = (href: string, target: string, init: MouseEventInit = {}) => {
      const a = document.createElement('a');
      a.href = href;
      a.target = target;
      const span = document.createElement('span');
      a.appendChild(span);
      document.body.appendChild(a);
      const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
      span.dispatchEvent(event);
      a.remove();
      return prevented;
    };
    expect(click('https://example.org/terms', '_blank')).toBe(true);
    expect(click('mailto:help@example.org', '', { ctrlKey: true })).toBe(true);
    expect(click('https://example.org/a', '')).toBe(false);
    expect(click('file:///etc/passwd', '_blank')).toBe(false);
    expect(click('https://example.org/b', '_blank', { altKey: true })).toBe(false);
    window.removeEventListener('click', last);
    await vi.waitFor(() => expect(double.system.opened).toEqual(['https://example.org/terms', 'mailto:help@example.org']));
    await expect(opener.openUrl('javascript:alert(1)')).rejects.toThrow(/not allowed/);
  });
});

describe('path', () => {
  it('joins and takes paths apart the POSIX way', async () => {
    expect(await path.join('/home/user/Downloads', 'VevurIviru', '..', 'x')).toBe('/home/user/Downloads/x');
    expect(await path.normalize('/a//b/./c/..')).toBe('/a/b');
    expect(await path.dirname('/a/b/c.wav')).toBe('/a/b');
    expect(await path.basename('/a/b/c.wav', '.wav')).toBe('c');
    expect(await path.extname('/a/.profile')).toBe('');
    expect(await path.appDataDir()).toBe('/home/user/.local/share/com.lomarte.quorbel-desktop');
  });
});
