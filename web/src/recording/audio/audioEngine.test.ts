import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installShellDouble, type ShellDouble } from '../../shell/double';
import {
  audioLevel,
  CHUNK_SAMPLES,
  decodeSystemAudioChunk,
  encodeWav,
  encodeWavBytes,
  MicrophoneCapture,
  softClip,
  SYSTEM_AUDIO_BACKLOG_SAMPLES,
  SystemAudioMixer,
  toPcm16,
  type AudioHost,
} from './audioEngine';

describe('sample functions', () => {
  it.each([
    [0, 0],
    [0.5, 0.5],
    [0.8, 0.8],
    [-0.8, -0.8],
    [1, 0.8 + 0.2 * Math.tanh(1)],
    [-1, -(0.8 + 0.2 * Math.tanh(1))],
    [5, 0.8 + 0.2 * Math.tanh(21)],
  ])('softClip(%s) = %s', (x, y) => {
    expect(softClip(x)).toBeCloseTo(y, 12);
  });

  it('softClip is continuous at the knee and stays below 1', () => {
    expect(softClip(0.8000001)).toBeCloseTo(0.8, 6);
    expect(softClip(1)).toBeCloseTo(0.9523, 4);
    expect(Math.abs(softClip(-3))).toBeLessThan(1);
  });

  it('toPcm16 scales asymmetrically and truncates toward zero', () => {
    expect(Array.from(toPcm16([-1, 1, 3, -7, 0.5, -0.5, 0, 0.99999, NaN]))).toEqual([
      -32768, 32767, 32767, -32768, 16383, -16384, 0, 32766, 0,
    ]);
    expect(toPcm16(new Float32Array(CHUNK_SAMPLES)).buffer.byteLength).toBe(3200);
  });

  it.each([
    [new Float32Array(100).fill(0.1), 0.6],
    [new Float32Array(100).fill(0.2), 1],
    [new Float32Array(100).fill(-0.9), 1],
    [new Float32Array(0), 0],
    [Float32Array.from([0.1, -0.1]), 0.6],
  ])('audioLevel %#', (samples, level) => {
    expect(audioLevel(samples)).toBeCloseTo(level, 6);
  });

  it.each([
    ['a 6,400-byte buffer', new Float32Array(1600).fill(0.25).buffer, 1600],
    ['a 6,402-byte buffer', new Uint8Array(6402).buffer, 1600],
    ['3 bytes', new Uint8Array(3).buffer, 0],
    ['a plain byte array', [0, 0, 128, 62, 0, 0, 128, 190, 1], 2],
  ])('decodeSystemAudioChunk of %s', (_name, message, count) => {
    expect(decodeSystemAudioChunk(message).length).toBe(count);
  });

  it('decodes little-endian floats from a byte view at any offset', () => {
    const bytes = new Uint8Array(9);
    new DataView(bytes.buffer).setFloat32(1, 0.25, true);
    new DataView(bytes.buffer).setFloat32(5, -0.5, true);
    expect(Array.from(decodeSystemAudioChunk(bytes.subarray(1)))).toEqual([0.25, -0.5]);
    expect(Array.from(decodeSystemAudioChunk([0, 0, 128, 62, 0, 0, 0, 191]))).toEqual([0.25, -0.5]);
  });
});

describe('encodeWav', () => {
  const header = (bytes: Uint8Array) => {
    const v = new DataView(bytes.buffer);
    const text = (o: number) => String.fromCharCode(...bytes.subarray(o, o + 4));
    return {
      riff: text(0),
      chunkSize: v.getUint32(4, true),
      wave: text(8),
      fmt: text(12),
      fmtSize: v.getUint32(16, true),
      format: v.getUint16(20, true),
      channels: v.getUint16(22, true),
      rate: v.getUint32(24, true),
      byteRate: v.getUint32(28, true),
      align: v.getUint16(32, true),
      bits: v.getUint16(34, true),
      data: text(36),
      dataSize: v.getUint32(40, true),
    };
  };

  it('writes the 44-byte header and the chunks in order', () => {
    const bytes = encodeWavBytes([Int16Array.from([1, -2]), Int16Array.from([32767, -32768, 5])]);
    expect(bytes.length).toBe(44 + 10);
    expect(header(bytes)).toEqual({
      riff: 'RIFF',
      chunkSize: 46,
      wave: 'WAVE',
      fmt: 'fmt ',
      fmtSize: 16,
      format: 1,
      channels: 1,
      rate: 16000,
      byteRate: 32000,
      align: 2,
      bits: 16,
      data: 'data',
      dataSize: 10,
    });
    expect(Array.from(new Int16Array(bytes.slice(44).buffer))).toEqual([1, -2, 32767, -32768, 5]);
  });

  it('handles views into larger buffers, no samples and another rate', () => {
    const big = Int16Array.from([9, 8, 7, 6]);
    const bytes = encodeWavBytes([big.subarray(1, 3)], 8000);
    expect(Array.from(new Int16Array(bytes.slice(44).buffer))).toEqual([8, 7]);
    expect(header(bytes).byteRate).toBe(16000);
    const empty = encodeWav([]);
    expect(empty.type).toBe('audio/wav');
    expect(empty.size).toBe(44);
    const h = header(encodeWavBytes([]));
    expect([h.chunkSize, h.dataSize]).toEqual([36, 0]);
  });

  it('the Blob holds the same bytes as the byte encoder', async () => {
    const chunks = [Int16Array.from([1, -2, 3]), Int16Array.from([9, 8, 7, 6]).subarray(1, 3)];
    const blob = encodeWav(chunks);
    expect(blob.type).toBe('audio/wav');
    const read = await new Promise<ArrayBuffer>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.readAsArrayBuffer(blob);
    });
    expect(new Uint8Array(read)).toEqual(encodeWavBytes(chunks));
  });

  it('refuses more samples than the 32-bit sizes can describe, before allocating', () => {
    // The first count whose RIFF size (36 + 2n) no longer fits; only lengths are read before the check.
    const n = (2 ** 32 - 36) / 2;
    const lengths = [{ length: n - 5 } as Int16Array, { length: 5 } as Int16Array];
    expect(() => encodeWavBytes(lengths)).toThrow(/cannot hold 2147483630 samples/);
    expect(() => encodeWav(lengths)).toThrow(/cannot hold 2147483630 samples/);
  });
});

describe('SystemAudioMixer', () => {
  const ramp = (from: number, n: number) => Float32Array.from({ length: n }, (_, i) => (from + i) / 100_000);

  it('never holds more than half a second; the oldest go first, also from inside an array', () => {
    const m = new SystemAudioMixer();
    m.push(ramp(0, 5000));
    m.push(ramp(5000, 5000));
    expect(m.queuedSamples).toBe(SYSTEM_AUDIO_BACKLOG_SAMPLES);
    // 2,000 dropped: the rest of the queue starts in the middle of the first array.
    expect(m.take(1)[0]).toBeCloseTo(2000 / 100_000, 7);
    m.push(ramp(10_000, 9000));
    expect(m.queuedSamples).toBe(8000);
    expect(m.take(1)[0]).toBeCloseTo(11_000 / 100_000, 7);
    m.push(new Float32Array(0));
    expect(m.queuedSamples).toBe(7999);
  });

  it('mixes with gain and soft clip; missing system audio is silence, late audio mixes with later samples', () => {
    const m = new SystemAudioMixer();
    const mic = Float32Array.from([0.8, 1.0, 0.1]);
    const alone = m.mixInto(mic);
    expect(alone[0]).toBeCloseTo(0.8, 6);
    expect(alone[1]).toBeCloseTo(0.9523, 4);
    m.push(Float32Array.from([0.5, 0.5]));
    const mixed = m.mixInto(Float32Array.from([0.1, 0.1, 0.1]));
    expect(Array.from(mixed).map((x) => +x.toFixed(4))).toEqual([0.45, 0.45, 0.1]);
    expect(m.queuedSamples).toBe(0);
  });

  it('take spans arrays and pads with zeros', () => {
    const m = new SystemAudioMixer();
    m.push(Float32Array.from([1, 2]));
    m.push(Float32Array.from([3]));
    expect(Array.from(m.take(2))).toEqual([1, 2]);
    expect(Array.from(m.take(3))).toEqual([3, 0, 0]);
  });
});

class FakeTrack {
  stopped = false;
  stop() {
    this.stopped = true;
  }
}

class FakeWorkletNode {
  port = { onmessage: null as ((e: MessageEvent) => void) | null };
  disconnect = vi.fn();
}

function fakeHost(overrides: Partial<AudioHost> = {}) {
  const tracks: FakeTrack[] = [];
  const contexts: { state: string; close: ReturnType<typeof vi.fn> }[] = [];
  let node: FakeWorkletNode | null = null;
  const host: AudioHost = {
    queryMicrophonePermission: async () => 'granted',
    getUserMedia: async () => {
      const t = new FakeTrack();
      tracks.push(t);
      return { getTracks: () => [t] } as unknown as MediaStream;
    },
    createContext: () => {
      const ctx = {
        state: 'running',
        audioWorklet: { addModule: vi.fn(async () => {}) },
        createMediaStreamSource: () => ({ connect: vi.fn(), disconnect: vi.fn() }),
        close: vi.fn(async () => {
          ctx.state = 'closed';
        }),
        resume: vi.fn(async () => {}),
      };
      contexts.push(ctx);
      return ctx as unknown as AudioContext;
    },
    createWorkletNode: () => {
      node = new FakeWorkletNode();
      return node as unknown as AudioWorkletNode;
    },
    ...overrides,
  };
  return { host, tracks, contexts, node: () => node! };
}

describe('MicrophoneCapture', () => {
  let shell: ShellDouble;
  let startAnswer: (rate: number) => void;
  beforeEach(() => {
    shell = installShellDouble();
    shell.handle('system_audio_start', () => new Promise((resolve) => (startAnswer = resolve)));
    shell.handle('system_audio_stop', () => null);
  });
  afterEach(() => shell.restore());

  const chunk = (value: number, n = 1600) => new Float32Array(n).fill(value).buffer;
  const channelId = (i = 0) => (shell.callsTo('system_audio_start')[i].args as { onChunk: { __channel__: number } }).onChunk.__channel__;

  it('cuts messages of any length into exact 1,600-sample frames, in order', async () => {
    const { host, node } = fakeHost();
    const cap = new MicrophoneCapture(host);
    const frames: Int16Array[] = [];
    const levels: number[] = [];
    await cap.start((f) => frames.push(f), (l) => levels.push(l));
    let value = 0;
    const sizes = [128, 300, 1000, 1, 171, 1600, 3333, 7];
    for (const n of sizes) {
      node().port.onmessage!({ data: Float32Array.from({ length: n }, () => (value++ % 1000) / 2000) } as MessageEvent);
    }
    const total = sizes.reduce((a, b) => a + b, 0);
    expect(frames.length).toBe(Math.floor(total / 1600));
    expect(frames.every((f) => f.length === 1600 && f.buffer.byteLength === 3200)).toBe(true);
    const joined = frames.flatMap((f) => Array.from(f));
    expect(joined.slice(0, 5)).toEqual([0, 16, 32, 49, 65]);
    expect(joined[1999]).toBe(toPcm16([999 / 2000])[0]);
    expect(levels.length).toBe(sizes.length);
  });

  it('while muted: no frame, level 0, and system audio is consumed at the microphone pace', async () => {
    const { host, node } = fakeHost();
    const cap = new MicrophoneCapture(host);
    const frames: Int16Array[] = [];
    const levels: number[] = [];
    await cap.start((f) => frames.push(f), (l) => levels.push(l));
    shell.sendToChannel(channelId(), chunk(0.5));
    cap.setMuted(true);
    node().port.onmessage!({ data: new Float32Array(1200).fill(0.3) } as MessageEvent);
    expect(cap.system.queuedSamples).toBe(400);
    node().port.onmessage!({ data: new Float32Array(2000).fill(0.3) } as MessageEvent);
    expect([frames.length, levels]).toEqual([0, [0, 0]]);
    cap.setMuted(false);
    node().port.onmessage!({ data: new Float32Array(1600).fill(0.25) } as MessageEvent);
    expect(frames.length).toBe(1);
    expect(frames[0][0]).toBe(toPcm16([0.25])[0]);
  });

  it('mixes chunks of its own session only; a chunk after stop or a newer start is ignored', async () => {
    const { host, node } = fakeHost();
    const cap = new MicrophoneCapture(host);
    const frames: Int16Array[] = [];
    await cap.start((f) => frames.push(f));
    const first = channelId(0);
    shell.sendToChannel(first, chunk(0.5));
    node().port.onmessage!({ data: new Float32Array(1600).fill(0.1) } as MessageEvent);
    expect(frames[0][0]).toBe(toPcm16([0.1 + 0.5 * 0.7])[0]);
    cap.stop();
    expect(shell.callsTo('system_audio_stop')).toHaveLength(1);
    shell.sendToChannel(first, chunk(0.5));
    expect(cap.system.queuedSamples).toBe(0);

    await cap.start((f) => frames.push(f));
    shell.sendToChannel(first, chunk(0.5));
    expect(cap.system.queuedSamples).toBe(0);
    shell.sendToChannel(channelId(1), chunk(0.2, 800));
    expect(cap.system.queuedSamples).toBe(800);
  });

  it('sends no second stop when a capture opens after a quick stop and start: it would end the newer capture', async () => {
    const { host } = fakeHost();
    const cap = new MicrophoneCapture(host);
    await cap.start(() => {});
    const first = startAnswer;
    cap.stop();
    await cap.start(() => {});
    const second = startAnswer;
    second(48000);
    first(48000);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(shell.callsTo('system_audio_start')).toHaveLength(2);
    expect(shell.callsTo('system_audio_stop')).toHaveLength(1);
  });

  it('records the microphone alone when system capture fails', async () => {
    shell.handle('system_audio_start', () => {
      throw 'No output device could be recorded';
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { host, node } = fakeHost();
    const cap = new MicrophoneCapture(host);
    const frames: Int16Array[] = [];
    await cap.start((f) => frames.push(f));
    node().port.onmessage!({ data: new Float32Array(1600).fill(1) } as MessageEvent);
    expect(frames[0][0]).toBe(toPcm16([softClip(1)])[0]);
    await vi.waitFor(() =>
      expect(warn).toHaveBeenCalledWith(
        '[recording] system audio unavailable — recording the microphone only:',
        'No output device could be recorded',
      ),
    );
  });

  it('a denied permission fails before any stream is asked for', async () => {
    const getUserMedia = vi.fn();
    const { host } = fakeHost({ queryMicrophonePermission: async () => 'denied', getUserMedia });
    const cap = new MicrophoneCapture(host);
    await expect(cap.requestAccess()).rejects.toMatchObject({ name: 'NotAllowedError', message: 'Microphone permission is denied' });
    expect(getUserMedia).not.toHaveBeenCalled();
  });

  it('a failing permission query is ignored; request failures pass unchanged', async () => {
    const notFound = new DOMException('none', 'NotFoundError');
    const { host } = fakeHost({
      queryMicrophonePermission: async () => {
        throw new Error('unsupported');
      },
      getUserMedia: async () => {
        throw notFound;
      },
    });
    const cap = new MicrophoneCapture(host);
    await expect(cap.start(() => {})).rejects.toBe(notFound);
    expect(cap.running).toBe(false);
    expect(shell.callsTo('system_audio_start')).toHaveLength(0);
  });

  it('an engine that calls a missing device "overconstrained" reports it as no microphone', async () => {
    const { host } = fakeHost({
      getUserMedia: async () => {
        throw Object.assign(new Error('Invalid constraint'), { name: 'OverconstrainedError' });
      },
    });
    await expect(new MicrophoneCapture(host).requestAccess()).rejects.toMatchObject({ name: 'NotFoundError' });
  });

  it('a stream that arrives after stop is released, not kept', async () => {
    let deliver!: () => void;
    const track = new FakeTrack();
    const { host } = fakeHost({
      getUserMedia: () =>
        new Promise((resolve) => {
          deliver = () => resolve({ getTracks: () => [track] } as unknown as MediaStream);
        }),
    });
    const cap = new MicrophoneCapture(host);
    const pending = cap.requestAccess();
    await vi.waitFor(() => expect(deliver).toBeTypeOf('function'));
    cap.stop();
    deliver();
    await expect(pending).rejects.toThrow(/stopped/);
    expect(track.stopped).toBe(true);
    expect(cap.hasStream).toBe(false);
  });

  it('stop releases the context, the tracks and the pending samples, and is safe twice', async () => {
    const { host, tracks, contexts, node } = fakeHost();
    const cap = new MicrophoneCapture(host);
    const frames: Int16Array[] = [];
    await cap.start((f) => frames.push(f));
    node().port.onmessage!({ data: new Float32Array(1000) } as MessageEvent);
    cap.stop();
    cap.stop();
    expect(tracks[0].stopped).toBe(true);
    expect(contexts[0].close).toHaveBeenCalledTimes(1);
    expect(node().port.onmessage).toBeNull();
    await cap.start((f) => frames.push(f));
    node().port.onmessage!({ data: new Float32Array(1000) } as MessageEvent);
    expect(frames).toHaveLength(0);
  });
});
