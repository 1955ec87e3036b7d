import { describe, expect, it } from 'vitest';

import { platformFromReport } from './devicePlatform';
import { audioMimeType, isPlainElement, isWithinRoot, parentFolder, sanitizeFileName, shortenRecordingPath } from './recordingPaths';

describe('display forms', () => {
  it.each<[string | null | undefined, string | null]>([
    ['C:\\a\\b\\c.wav', 'C:\\a\\b'],
    ['/home/u/Downloads/x.wav', '/home/u/Downloads'],
    ['recording.wav', null],
    ['/recording.wav', null],
    ['\\recording.wav', null],
    ['C:\\a/b\\c.wav', 'C:\\a/b'],
    ['/a\\b/c.wav', '/a\\b'],
    ['', null],
    [undefined, null],
  ])('parentFolder(%j) = %j', (path, parent) => {
    expect(parentFolder(path)).toBe(parent);
  });

  it.each([
    ['C:\\Users\\u\\Downloads\\VevurIviru\\u1\\r1\\recording.wav', 'Downloads\\VevurIviru\\…\\recording.wav'],
    ['C:\\Users\\u\\Downloads\\VevurIviru\\u1', 'Downloads\\VevurIviru\\u1'],
    ['/home/u/Downloads/VevurIviru/u1/r1', 'Downloads/VevurIviru/…/r1'],
    ['/home/u/Documents/notes/r1.wav', '/home/u/Documents/notes/r1.wav'],
    ['/VevurIviru/u1', 'VevurIviru/u1'],
    ['/a/VevurIviru/b/VevurIviru/c', 'b/VevurIviru/c'],
  ])('shortenRecordingPath(%j) = %j', (path, shown) => {
    expect(shortenRecordingPath(path)).toBe(shown);
  });

  it.each([
    ['/r/talk.M4A', 'audio/mp4'],
    ['/r/talk.mp3', 'audio/mpeg'],
    ['/r/talk.ogg', 'audio/wav'],
    ['recording', 'audio/wav'],
    [undefined, 'audio/wav'],
  ])('audioMimeType(%j) = %j', (path, type) => {
    expect(audioMimeType(path)).toBe(type);
  });
});

describe('containment', () => {
  const root = '/home/u/Downloads/VevurIviru';
  it.each<[string, string, boolean]>([
    ['a file inside', `${root}/7/r1/transcript.json`, true],
    ['the root itself', `${root}/`, true],
    ['"." and "//" inside', `${root}/7/./r1//recording.wav`, true],
    ['".." that stays inside', `${root}/7/x/../r1/recording.wav`, true],
    ['".." out', `${root}/7/../../secret.txt`, false],
    ['a sibling whose name starts like the root', '/home/u/Downloads/VevurIviru-x/7/r1/a.wav', false],
    ['another letter case', '/home/u/Downloads/vevuriviru/7/r1/a.wav', false],
    ['a Documents path', '/home/u/Documents/transcript.json', false],
    ['a NUL', `${root}/7/r1/a.wav\0.txt`, false],
    ['a relative path', 'Downloads/VevurIviru/7/a.wav', false],
    ['a Windows path from another device', 'C:\\Users\\u\\Downloads\\VevurIviru\\7\\a.wav', false],
  ])('%s', (_name, path, inside) => {
    expect(isWithinRoot(path, root)).toBe(inside);
  });

  it.each<[string, boolean]>([
    ['3f1c8e2a-0b4d-4c55-9e1a-1d2f3a4b5c6d', true],
    ['42', true],
    ['', false],
    ['.', false],
    ['..', false],
    ['a/b', false],
    ['a\\b', false],
    ['a\0', false],
  ])('isPlainElement(%j) = %j', (id, plain) => {
    expect(isPlainElement(id)).toBe(plain);
  });

  it('attachment names lose separators and control characters, keep their extension when cut', () => {
    expect(sanitizeFileName('../../etc/passwd')).toBe('.._.._etc_passwd');
    expect(sanitizeFileName('photo\n1.jpg')).toBe('photo_1.jpg');
    expect(sanitizeFileName('..')).toBe('attachment');
    expect(sanitizeFileName('')).toBe('attachment');
    const long = sanitizeFileName(`${'x'.repeat(300)}.jpeg`);
    expect(long).toHaveLength(200);
    expect(long.endsWith('.jpeg')).toBe(true);
  });
});

it.each([
  ['MacIntel', 'macos'],
  ['Win32', 'windows'],
  ['Linux x86_64', 'linux'],
  ['Mozilla/5.0 (X11; FreeBSD amd64)', 'linux'],
  ['iPhone', null],
])('the platform report %j is %j', (report, platform) => {
  expect(platformFromReport(report)).toBe(platform);
});
