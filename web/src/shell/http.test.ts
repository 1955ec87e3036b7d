// @vitest-environment node
// (the server side of these tests parses multipart bodies with the platform's Response, which
// jsdom's FormData and Blob do not feed)
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { installShellDouble, type ShellDouble } from './double';
import { httpFetch, MultipartForm } from './http';

let double: ShellDouble;
beforeEach(() => {
  double = installShellDouble();
});
afterEach(() => double.restore());

describe('httpFetch', () => {
  it('sends a multipart form byte-exact with its parts in order and reads the answer', async () => {
    double.system.http = async (req) => {
      const form = await new Response(req.body.slice().buffer as ArrayBuffer, { headers: { 'content-type': req.headers.get('content-type')! } }).formData();
      const file = form.get('audio_file') as File;
      return {
        status: 201,
        headers: { 'x-filename': 'a.wav' },
        body: { keys: [...form.keys()], name: file.name, bytes: [...new Uint8Array(await file.arrayBuffer())], auth: req.headers.get('authorization') },
      };
    };
    const form = new FormData();
    form.append('audio_file', new Blob([new Uint8Array([0, 255, 13, 10])]), 'recording.wav');
    form.append('file_name', 'Weekly sync');
    form.append('idempotency_key', 'k-1');
    const res = await httpFetch('http://127.0.0.1:9/api/database/cloud/upload', {
      method: 'post',
      headers: { Authorization: 'Bearer t' },
      body: form,
    });
    expect(res.ok).toBe(true);
    expect(res.status).toBe(201);
    expect(res.headers.get('x-filename')).toBe('a.wav');
    expect(await res.json()).toEqual({ keys: ['audio_file', 'file_name', 'idempotency_key'], name: 'recording.wav', bytes: [0, 255, 13, 10], auth: 'Bearer t' });
    expect(double.system.httpRequests[0].method).toBe('POST');
  });

  it('escapes a file name\'s quotation mark, CR and LF the same way in a sent part and in a part streamed from disk', async () => {
    const name = 'Q3 "plan";\r\nx.wav';
    double.system.files.set('/home/user/a.wav', new Uint8Array([7, 8, 9]));
    const heads: string[] = [];
    double.system.http = async (req) => {
      heads.push(...(new TextDecoder().decode(req.body).match(/Content-Disposition: [^\r]*/g) ?? []));
      return { status: 200, body: {} };
    };
    const form = new MultipartForm();
    form.append('audio_file', new Blob([new Uint8Array([1])]), name);
    form.appendFile('chunk_file', { path: '/home/user/a.wav', fileName: name, offset: 1, length: 2 });
    await httpFetch('http://127.0.0.1:9/up', { method: 'POST', body: form });
    expect(heads).toEqual([
      'Content-Disposition: form-data; name="audio_file"; filename="Q3 %22plan%22;%0D%0Ax.wav"',
      'Content-Disposition: form-data; name="chunk_file"; filename="Q3 %22plan%22;%0D%0Ax.wav"',
    ]);
    const body = double.system.httpRequests[0].body;
    const at = new TextDecoder('latin1').decode(body).lastIndexOf('octet-stream\r\n\r\n') + 16;
    expect([...body.subarray(at, at + 2)]).toEqual([8, 9]);
  });

  it('rejects transport failures with an Error, keeps HTTP errors as answers, and aborts', async () => {
    await expect(httpFetch('http://127.0.0.1:9/x')).rejects.toThrow(/could not reach http:\/\/127.0.0.1:9/);
    double.system.http = () => ({ status: 404, body: { details: 'gone' } });
    const res = await httpFetch('http://127.0.0.1:9/x');
    expect(res.ok).toBe(false);
    expect(await res.json()).toEqual({ details: 'gone' });
    double.system.http = () => ({ body: '<html>' });
    await expect((await httpFetch('http://127.0.0.1:9/x')).json()).rejects.toBeInstanceOf(SyntaxError);
    const controller = new AbortController();
    double.system.http = () => new Promise(() => {});
    const pending = httpFetch('http://127.0.0.1:9/slow', { signal: controller.signal });
    setTimeout(() => controller.abort(), 10);
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(double.callsTo('plugin:http|fetch_cancel')).toHaveLength(1);
  });
});
