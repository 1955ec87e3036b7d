// The player of the recording page and of the shared viewer, and its element. A fake element
// stands in for the browser's: a play() that resolves and fires "play", and a source change that
// stops it the way a real element's load does, without a "pause" event, and puts it back at its
// default speed.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installShellDouble, type ShellDouble } from '../../shell/double';
import { SharedAudio } from '../sharedView/SharedAudio';
import { AudioBlock } from './AudioBlock';

interface FakeMedia {
  paused: boolean;
  plays: Array<{ src: string; at: number; rate: number }>;
  refuse: Error | null;
}

let media: FakeMedia;
let double: ShellDouble;

beforeEach(() => {
  double = installShellDouble({ label: 'main' });
  media = { paused: true, plays: [], refuse: null };
  const proto = HTMLMediaElement.prototype;
  vi.spyOn(proto, 'paused', 'get').mockImplementation(() => media.paused);
  vi.spyOn(proto, 'play').mockImplementation(function (this: HTMLMediaElement) {
    media.paused = false;
    this.dispatchEvent(new Event('play'));
    if (media.refuse) {
      media.paused = true;
      return Promise.reject(media.refuse);
    }
    media.plays.push({ src: this.getAttribute('src') ?? '', at: this.currentTime, rate: this.playbackRate });
    return Promise.resolve();
  });
  vi.spyOn(proto, 'pause').mockImplementation(function (this: HTMLMediaElement) {
    media.paused = true;
    this.dispatchEvent(new Event('pause'));
  });
  // A new source (set as a property or as the attribute): the element loads it afresh, stops
  // silently and goes back to its default speed.
  const load = (el: HTMLMediaElement) => {
    media.paused = true;
    el.playbackRate = el.defaultPlaybackRate;
  };
  const srcSetter = Object.getOwnPropertyDescriptor(proto, 'src')!;
  vi.spyOn(proto, 'src', 'set').mockImplementation(function (this: HTMLMediaElement, v: string) {
    load(this);
    srcSetter.set!.call(this, v);
  });
  const setAttribute = Element.prototype.setAttribute;
  vi.spyOn(Element.prototype, 'setAttribute').mockImplementation(function (this: Element, name: string, value: string) {
    if (this instanceof HTMLMediaElement && name === 'src') load(this);
    setAttribute.call(this, name, value);
  });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  double.restore();
  vi.restoreAllMocks();
});

const pages = [
  {
    page: 'the recording page',
    player: (url: string) => <AudioBlock audioUrl={url} fileName="a.wav" rowDuration={60} onPosition={() => {}} isDeletingAudio={false} />,
    // A copy of the audio, then another (say a file kept here read again after its path changed).
    sources: ['blob:app://localhost/first', 'blob:app://localhost/second'],
    dismissible: true,
  },
  {
    page: 'the shared viewer',
    player: (url: string) => <SharedAudio url={url} duration={60} onPosition={() => {}} />,
    sources: ['https://cdn.example/first.wav', 'https://cdn.example/second.wav'],
    dismissible: false,
  },
];

const button = () => screen.getByRole('button', { name: /^(Play|Pause)$/ });
const element = () => screen.getByTestId('audio-element') as HTMLAudioElement;

describe.each(pages)('the player of $page', ({ player, sources: [first, second], dismissible }) => {
  it('a new source while playing carries on playing from the same position and speed', async () => {
    const view = render(player(first));
    fireEvent.click(screen.getByRole('button', { name: '1.5x' }));
    await act(async () => fireEvent.click(button()));
    expect(button().getAttribute('aria-label')).toBe('Pause');
    act(() => {
      element().currentTime = 12;
      fireEvent.timeUpdate(element());
    });
    expect(screen.getByTestId('position').textContent).toBe('0:12');

    await act(async () => view.rerender(player(second)));
    expect(element().getAttribute('src')).toBe(second);
    expect(media.plays).toEqual([
      { src: first, at: 0, rate: 1.5 },
      { src: second, at: 12, rate: 1.5 },
    ]);
    expect(media.paused).toBe(false);
    expect(button().getAttribute('aria-label')).toBe('Pause');
  });

  it('a new source while paused stays paused at the chosen speed; a refused play leaves the button on "Play"', async () => {
    const view = render(player(first));
    fireEvent.click(screen.getByRole('button', { name: '1.5x' }));
    expect(element().playbackRate).toBe(1.5);
    await act(async () => view.rerender(player(second)));
    expect(media.plays).toEqual([]);
    expect(button().getAttribute('aria-label')).toBe('Play');
    expect(element().playbackRate).toBe(1.5);

    media.refuse = new DOMException('The operation was aborted.', 'AbortError');
    await act(async () => fireEvent.click(button()));
    expect(button().getAttribute('aria-label')).toBe('Play');

    media.refuse = null;
    await act(async () => fireEvent.click(button()));
    expect(media.plays).toEqual([{ src: second, at: 0, rate: 1.5 }]);
    expect(button().getAttribute('aria-label')).toBe('Pause');
  });

  it(`a media failure shows under the player ${dismissible ? 'with "Dismiss"' : 'as a line'} until the audio can play`, () => {
    render(player(first));
    Object.defineProperty(element(), 'error', { configurable: true, value: { code: 4 } });
    fireEvent.error(element());
    const alert = screen.getByRole('alert');
    expect(within(alert).getByText('Could not play the audio (code 4).')).toBeTruthy();
    expect(within(alert).queryByRole('button', { name: 'Dismiss' }) !== null).toBe(dismissible);
    fireEvent.canPlay(element());
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('a link on the API origin that fails to play', () => {
  const link = 'http://127.0.0.1:9/api/files/r1.wav';
  const fail = () => {
    Object.defineProperty(element(), 'error', { configurable: true, value: { code: 4 } });
    fireEvent.error(element());
  };

  it('the recording page downloads it once and plays the copy at the chosen speed', async () => {
    double.system.http = () => ({ status: 200, headers: { 'Content-Type': 'audio/wav' }, body: new Uint8Array([1, 2, 3]) });
    render(pages[0].player(link));
    fireEvent.click(screen.getByRole('button', { name: '1.5x' }));
    fail();
    await waitFor(() => expect(element().getAttribute('src')).toMatch(/^blob:/));
    expect(double.system.httpRequests.map((r) => r.url)).toEqual([link]);
    expect(element().playbackRate).toBe(1.5);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('the recording page shows why a download failed', async () => {
    double.system.http = () => ({ status: 500 });
    render(pages[0].player(link));
    fail();
    expect(within(await screen.findByRole('alert')).getByText('Could not play the audio. Audio download failed (500).')).toBeTruthy();
    expect(element().getAttribute('src')).toBe(link);
  });

  it('the shared viewer fetches nothing again and shows the failure', () => {
    double.system.http = () => ({ status: 200, headers: { 'Content-Type': 'audio/wav' }, body: new Uint8Array([1]) });
    render(pages[1].player(link));
    fail();
    expect(within(screen.getByRole('alert')).getByText('Could not play the audio (code 4).')).toBeTruthy();
    expect(double.system.httpRequests).toEqual([]);
  });
});
