import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installShellDouble, type ShellDouble } from '../shell/double';
import {
  deleteLocalFiles,
  localAudioUrl,
  localFileExists,
  mergeLocalTranscript,
  readLocalAudio,
  readLocalTranscript,
  removeEmptiedRecordingFolder,
  revealFolder,
  saveAttachmentFile,
  saveRecordingFiles,
  userRecordingsFolder,
} from './localRecordingStorage';
import { useAuthStore } from './authStore';

const ROOT = '/home/user/Downloads/VevurIviru';
const REC = `${ROOT}/7/rec-1`;
const text = (b: Uint8Array | undefined) => (b ? new TextDecoder().decode(b) : undefined);

let double: ShellDouble;
let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  double = installShellDouble();
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  useAuthStore.setState({ token: 'tok', user: { id: 7 } });
});
afterEach(() => {
  useAuthStore.setState({ token: null, user: null });
  double.restore();
});

const fsCalls = () => double.calls.filter((c) => c.cmd.startsWith('plugin:fs|'));
const file = (path: string) => text(double.system.files.get(path));
const put = (path: string, content: string) => {
  for (let d = path.slice(0, path.lastIndexOf('/')); d.length > 1; d = d.slice(0, d.lastIndexOf('/'))) double.system.dirs.add(d);
  double.system.files.set(path, new Uint8Array(new TextEncoder().encode(content)));
};

describe('saving', () => {
  it('writes the audio byte-exact and a new transcript in its exact form, every call bound to the root', async () => {
    const audio = new Uint8Array([82, 73, 70, 70, 0, 255, 13, 10]);
    const out = await saveRecordingFiles({
      userId: 7,
      recordingId: 'rec-1',
      audioFileName: 'recording.wav',
      audioBytes: audio,
      content: { segments: [{ text: 'hi', start: 0, end: 1.5 }], summary: null, action_items: null },
    });
    expect(out).toEqual({ audioPath: `${REC}/recording.wav`, transcriptPath: `${REC}/transcript.json` });
    expect(double.system.files.get(out.audioPath)).toEqual(audio);
    expect(file(out.transcriptPath)).toBe('{"segments":[{"text":"hi","start":0,"end":1.5}],"summary":null,"action_items":null}');
    const roots = fsCalls().map((c) => (c.args as { root?: string }).root ?? (c.options?.headers as Record<string, string>)['x-fs-root']);
    expect(roots.map((r) => decodeURIComponent(r ?? ''))).toEqual([ROOT, ROOT, ROOT]);

    const photo = await saveAttachmentFile({ userId: 7, recordingId: 'rec-1', attachmentId: 'a1', fileName: '../we/ird.jpg', bytes: audio });
    expect(photo).toBe(`${REC}/attachments/a1_.._we_ird.jpg`);
    expect(await readLocalAudio(photo)).toEqual(audio);
  });

  it.each<[string, Record<string, unknown>]>([
    ['a user id with "/"', { userId: '7/../../..' }],
    ['a recording id of ".."', { recordingId: '..' }],
    ['an audio name with "/"', { audioFileName: '../../.bashrc' }],
  ])('refuses %s before touching the disk', async (_name, bad) => {
    const args = { userId: 7, recordingId: 'rec-1', audioFileName: 'a.wav', audioBytes: new Uint8Array(1), content: {}, ...bad };
    await expect(saveRecordingFiles(args as never)).rejects.toThrow(/Invalid/);
    await expect(saveAttachmentFile({ userId: 7, recordingId: 'r', attachmentId: 'x/y', fileName: 'a', bytes: new Uint8Array(1) })).rejects.toThrow(
      /Invalid attachment id/,
    );
    expect(fsCalls()).toEqual([]);
  });

  it("reveals only inside the signed-in user's folder, making the folder when asked", async () => {
    const folder = await userRecordingsFolder(7);
    await revealFolder(folder, { createIfMissing: true });
    expect(double.system.dirs.has(folder)).toBe(true);
    expect(double.system.revealed).toEqual([folder]);
    await expect(revealFolder('/home/user/Documents')).rejects.toThrow(/not inside your recordings folder/);
    await expect(revealFolder(`${ROOT}/8`)).rejects.toThrow(/not inside your recordings folder/);
    expect(double.callsTo('plugin:opener|reveal_item_in_dir').map((c) => c.args)).toEqual([{ path: folder, root: folder }]);
  });
});

describe("paths outside the signed-in user's folder count as missing", () => {
  it.each([
    ['".." out', `${ROOT}/7/../../secret.txt`],
    ["another local account's recording", `${ROOT}/8/r/transcript.json`],
    ['".." into another account', `${ROOT}/7/../8/r/transcript.json`],
    ['the recordings root itself', `${ROOT}/transcript.json`],
    ['a sibling with the same beginning', '/home/user/Downloads/VevurIviru-x/7/r/transcript.json'],
    ['another letter case', '/home/user/Downloads/vevuriviru/7/r/transcript.json'],
    ['a Documents path', '/home/user/Documents/transcript.json'],
    ['a NUL', `${REC}/transcript.json\0`],
    ['an empty path', ''],
  ])('%s: no fs call, nothing read, written or removed', async (_name, path) => {
    put('/home/user/Documents/transcript.json', '{"segments":[]}');
    put('/home/user/Downloads/secret.txt', 'x');
    put(`${ROOT}/8/r/transcript.json`, '{"segments":[]}');
    put(`${ROOT}/transcript.json`, '{"segments":[]}');
    const before = new Map(double.system.files);
    expect(await localFileExists(path)).toBe(false);
    expect(await readLocalAudio(path)).toBeNull();
    expect(await localAudioUrl(path)).toBeNull();
    expect(await readLocalTranscript(path)).toBeNull();
    await deleteLocalFiles({ audioPath: path, transcriptPath: path });
    await expect(mergeLocalTranscript(path, { summary: 'x' })).rejects.toThrow(/not inside your recordings folder/);
    expect(fsCalls()).toEqual([]);
    expect(double.system.files).toEqual(before);
  });
});

describe('transcripts', () => {
  beforeEach(() => {
    double.system.dirs.add(ROOT).add(`${ROOT}/7`).add(REC);
  });
  const path = `${REC}/transcript.json`;

  it('a new file always holds the three keys first, whatever the caller left out', async () => {
    const out = await saveRecordingFiles({ userId: 7, recordingId: 'rec-1', audioFileName: 'a.wav', audioBytes: new Uint8Array(1), content: { summary: undefined, is_refined: false } });
    expect(file(out.transcriptPath)).toBe('{"segments":[],"summary":null,"action_items":null,"is_refined":false}');
  });

  it('a merge into a new file starts from the new-file form and appends the new keys', async () => {
    await mergeLocalTranscript(path, { summary_en: 'In English' });
    expect(file(path)).toBe('{"segments":[],"summary":null,"action_items":null,"summary_en":"In English"}');
  });

  it('keys keep their places, values are replaced whole, other keys stay', async () => {
    put(path, '{"segments":[{"text":"a"}],"summary":null,"action_items":null,"is_refined":false}');
    await mergeLocalTranscript(path, { original_language: 'german', segments: [{ text: 'b' }], is_refined: true });
    expect(file(path)).toBe('{"segments":[{"text":"b"}],"summary":null,"action_items":null,"is_refined":true,"original_language":"german"}');
  });

  it('concurrent merges into one file all land', async () => {
    const merges = [
      mergeLocalTranscript(path, { summary: 'S', action_items: ['x'] }),
      mergeLocalTranscript(`${REC}/./transcript.json`, { summary_en: 'E' }),
      mergeLocalTranscript(path, { original_language: 'french' }),
    ];
    await Promise.all(merges);
    expect(JSON.parse(file(path)!)).toEqual({
      segments: [],
      summary: 'S',
      action_items: ['x'],
      summary_en: 'E',
      original_language: 'french',
    });
  });

  it.each([
    ['text that is not JSON', '{"segments":[{"text":"importa'],
    ['JSON that is not an object', '[1,2,3]'],
    ['null', 'null'],
  ])('a file holding %s is left byte for byte and the merge fails', async (_name, damaged) => {
    put(path, damaged);
    await expect(mergeLocalTranscript(path, { summary: 'new' })).rejects.toThrow(/could not be read.*left as it is/);
    expect(file(path)).toBe(damaged);
    // The next merge into the same file is not held up by the failed one.
    put(path, '{"segments":[]}');
    await mergeLocalTranscript(path, { summary: 'after' });
    expect(file(path)).toBe('{"segments":[],"summary":"after"}');
  });

  it('a read of invalid JSON is null and logged', async () => {
    put(path, 'not json');
    expect(await readLocalTranscript(path)).toBeNull();
    expect(warn).toHaveBeenCalledWith('[localRecordingStorage] failed to read local transcript:', expect.any(SyntaxError));
  });

  it('deleting removes each file on its own and keeps the folders', async () => {
    put(path, '{}');
    await deleteLocalFiles({ audioPath: `${REC}/recording.wav`, transcriptPath: path });
    expect(double.system.files.has(path)).toBe(false);
    expect(double.system.dirs.has(REC)).toBe(true);
    double.handle('plugin:fs|remove', () => {
      throw 'cannot remove: Permission denied';
    });
    put(`${REC}/a.wav`, 'x');
    await deleteLocalFiles({ audioPath: `${REC}/a.wav` });
    expect(warn).toHaveBeenCalledWith('[localRecordingStorage] failed to delete local file after cloud move:', `${REC}/a.wav`, expect.anything());
  });
});

describe('an emptied recording folder', () => {
  // What is on disk, the folder asked to go, and the folders left afterwards.
  it.each<[string, string[], string, string[]]>([
    ['empty, with an empty "attachments": both go', [`${REC}/attachments/`], REC, []],
    ['a photo still in it: everything stays', [`${REC}/attachments/p.png`], REC, [REC, `${REC}/attachments`]],
    ['a file left in it: it stays, its empty "attachments" goes', [`${REC}/transcript.json`, `${REC}/attachments/`], REC, [REC]],
    ["the user's own folder, empty: it stays", [`${ROOT}/7/`], `${ROOT}/7`, []],
    ["another account's empty recording folder: it stays", [`${ROOT}/8/r/`], `${ROOT}/8/r`, [`${ROOT}/8/r`]],
  ])('%s', async (_what, present, folder, left) => {
    for (const p of present) {
      if (p.endsWith('/')) for (let d = p.slice(0, -1); d.length > ROOT.length; d = d.slice(0, d.lastIndexOf('/'))) double.system.dirs.add(d);
      else put(p, 'x');
    }
    await removeEmptiedRecordingFolder(folder);
    const below = (d: string) => d.startsWith(`${ROOT}/7/`) || d.startsWith(`${ROOT}/8/`);
    expect([...double.system.dirs].filter(below).sort()).toEqual(left);
    // The user's own folder is never taken.
    expect(double.system.dirs.has(`${ROOT}/7`)).toBe(present.some((p) => p.startsWith(`${ROOT}/7`)));
  });
});
