import { afterEach, describe, expect, it, vi } from 'vitest';

import { Channel, invoke, nativeBackend, receive } from './core';
import { installShellDouble } from './double';
import { emit, emitTo, listen } from './event';
import { getCurrentWindow } from './window';

describe('native messages', () => {
  it('delivers channel messages in order, bytes as ArrayBuffers', () => {
    const got: unknown[] = [];
    const ch = new Channel<unknown>((m) => got.push(m));
    receive([
      ['j', ch.id, { i: 0 }],
      ['b', ch.id, 'AAEC/w=='],
      ['j', ch.id, 'two'],
    ]);
    expect(got[0]).toEqual({ i: 0 });
    expect(got[1]).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(got[1] as ArrayBuffer)]).toEqual([0, 1, 2, 255]);
    expect(got[2]).toBe('two');
    ch.close();
    receive([['j', ch.id, 'late']]);
    expect(got).toHaveLength(3);
    expect(JSON.stringify({ onChunk: ch })).toBe(`{"onChunk":{"__channel__":${ch.id}}}`);
  });

  it('keeps delivering when one handler throws', () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: unknown[] = [];
    const bad = new Channel(() => {
      throw new Error('boom');
    });
    const good = new Channel((m) => seen.push(m));
    receive([
      ['j', bad.id, 1],
      ['j', good.id, 2],
    ]);
    expect(seen).toEqual([2]);
    expect(err).toHaveBeenCalled();
  });
});

describe('events through the double', () => {
  let restore = () => {};
  afterEach(() => restore());

  it('listen registers natively, emit reaches the listener with the sender label, unlisten stops it', async () => {
    const double = installShellDouble({ label: 'floater' });
    restore = double.restore;
    const got: Array<{ payload: unknown; source: string }> = [];
    const unlisten = await listen('recording://command', (e) => got.push({ payload: e.payload, source: e.source }));
    expect(double.callsTo('plugin:event|listen')[0].args).toEqual({ event: 'recording://command' });
    await emit('recording://command', { action: 'stop' });
    await emitTo('main', 'recording://command', 'not for us');
    unlisten();
    double.emitFromNative('recording://command', 'after');
    expect(got).toEqual([{ payload: { action: 'stop' }, source: 'floater' }]);
    expect(double.callsTo('plugin:event|unlisten')).toHaveLength(1);
  });

  it('a close request destroys the window unless the handler prevents it', async () => {
    const double = installShellDouble({ label: 'main' });
    restore = double.restore;
    double.handle('plugin:window|destroy', () => null);
    let prevent = true;
    await getCurrentWindow().onCloseRequested((e) => {
      if (prevent) e.preventDefault();
    });
    double.emitFromNative('window://close-requested', {}, 'main');
    await new Promise((r) => setTimeout(r, 20));
    expect(double.callsTo('plugin:window|destroy')).toHaveLength(0);
    prevent = false;
    double.emitFromNative('window://close-requested', {}, 'main');
    await vi.waitFor(() => expect(double.callsTo('plugin:window|destroy')).toHaveLength(1));
  });

  it('unknown commands reject with a text that names them', async () => {
    const double = installShellDouble();
    restore = double.restore;
    await expect(invoke('plugin:nope|x')).rejects.toBe('command plugin:nope|x not found');
  });
});

describe('native transport', () => {
  it('posts JSON or raw bytes to the app origin and rejects with the error value', async () => {
    const fetchMock = vi.fn(async (_url: string, init: RequestInit) => {
      const headers = init.headers as Record<string, string>;
      if (headers['Content-Type'] === 'application/octet-stream') {
        return new Response(JSON.stringify('bad wav'), {
          headers: { 'Content-Type': 'application/json', 'X-Ipc-Result': 'error' },
        });
      }
      return new Response(JSON.stringify(16000), {
        headers: { 'Content-Type': 'application/json', 'X-Ipc-Result': 'ok' },
      });
    });
    vi.stubGlobal('fetch', fetchMock);
    await expect(nativeBackend.invoke('system_audio_start', { a: 1 }, undefined)).resolves.toBe(16000);
    expect(fetchMock.mock.calls[0][0]).toBe('/__ipc/system_audio_start');
    await expect(
      nativeBackend.invoke('offline_whisper_transcribe', new Uint8Array([1, 2]), { headers: { 'x-language': 'de' } }),
    ).rejects.toBe('bad wav');
    const init = fetchMock.mock.calls[1][1];
    expect((init.headers as Record<string, string>)['x-language']).toBe('de');
    expect(init.body).toBeInstanceOf(Uint8Array);
    await nativeBackend.invoke('plugin:fs|write_file', {}, undefined);
    expect(fetchMock.mock.calls[2][0]).toBe('/__ipc/plugin%3Afs%7Cwrite_file');
    vi.unstubAllGlobals();
  });
});

describe('native transport, large bodies and answers', () => {
  const ok = (body: BodyInit, extra: Record<string, string> = {}) =>
    new Response(body, { headers: { 'Content-Type': 'application/json', 'X-Ipc-Result': 'ok', ...extra } });
  const headersOf = (init: RequestInit) => init.headers as Record<string, string>;

  afterEach(() => {
    vi.unstubAllGlobals();
    delete window.__SHELL_META__;
  });

  it('leaves a body from the threshold on in the page for the helper, and sends it in the call when asked to', async () => {
    window.__SHELL_META__ = { label: 'main', config: {} as never, handOverFrom: 4 };
    const seen: Array<{ body: number; offered: number[] | null }> = [];
    let resend = false;
    const fetchMock = vi.fn(async (_url: string, init: RequestInit) => {
      const id = headersOf(init)['X-Ipc-Body-Hand-Over'];
      const offered = id ? window.__SHELL_FILE_OUT__?.(Number(id)) : undefined;
      seen.push({ body: (init.body as Uint8Array).byteLength, offered: offered ? [...(offered as Uint8Array)] : null });
      if (id && resend) return ok('null', { 'X-Ipc-Result': 'resend' });
      return ok(JSON.stringify('done'));
    });
    vi.stubGlobal('fetch', fetchMock);
    await expect(nativeBackend.invoke('c', new Uint8Array([1, 2, 3]), undefined)).resolves.toBe('done');
    await expect(nativeBackend.invoke('c', new Uint8Array([1, 2, 3, 4]), { headers: { 'x-mine': '1' } })).resolves.toBe('done');
    expect(seen).toEqual([
      { body: 3, offered: null },
      { body: 0, offered: [1, 2, 3, 4] },
    ]);
    expect(headersOf(fetchMock.mock.calls[1][1])['x-mine']).toBe('1');
    // Once the call is over the page no longer offers the bytes.
    const used = Number(headersOf(fetchMock.mock.calls[1][1])['X-Ipc-Body-Hand-Over']);
    expect(window.__SHELL_FILE_OUT__?.(used)).toBeUndefined();
    resend = true;
    await expect(nativeBackend.invoke('c', new Uint8Array([5, 6, 7, 8, 9]), undefined)).resolves.toBe('done');
    expect(seen.slice(2)).toEqual([
      { body: 0, offered: [5, 6, 7, 8, 9] },
      { body: 5, offered: null },
    ]);
  });

  it('takes a handed-over answer only while its call waits for it', async () => {
    window.__SHELL_META__ = { label: 'main', config: {} as never, handOverFrom: 4 };
    let answerId = 0;
    vi.stubGlobal(
      'fetch',
      vi.fn(async (_url: string, init: RequestInit) => {
        answerId = Number(headersOf(init)['X-Ipc-Answer-Hand-Over']);
        window.__SHELL_FILE__?.(answerId, new Uint8Array([9, 8]).buffer);
        return new Response(null, { headers: { 'X-Ipc-Result': 'ok', 'X-Ipc-Handed-Over': '1', 'Content-Type': 'application/octet-stream' } });
      }),
    );
    const got = await nativeBackend.invoke<ArrayBuffer>('bytes', {}, undefined);
    expect([...new Uint8Array(got)]).toEqual([9, 8]);
    // Late, or for a number no call waits for (a hand-over meant for the page before a reload): refused.
    expect(() => window.__SHELL_FILE__?.(answerId, new ArrayBuffer(1))).toThrow();
    expect(() => window.__SHELL_FILE__?.(1, new ArrayBuffer(1))).toThrow();
  });
});

