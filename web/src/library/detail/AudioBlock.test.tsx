// The player and its element. A fake element stands in for the browser's: a play() that resolves
// and fires "play", and a source change that stops it the way a real element's load does, without
// a "pause" event.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { AudioBlock } from './AudioBlock';

interface FakeMedia {
  paused: boolean;
  plays: Array<{ src: string; at: number; rate: number }>;
  refuse: Error | null;
}

let media: FakeMedia;

beforeEach(() => {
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
  // A new source (set as a property or as the attribute): the element loads it afresh and stops,
  // silently.
  const srcSetter = Object.getOwnPropertyDescriptor(proto, 'src')!;
  vi.spyOn(proto, 'src', 'set').mockImplementation(function (this: HTMLMediaElement, v: string) {
    media.paused = true;
    srcSetter.set!.call(this, v);
  });
  const setAttribute = Element.prototype.setAttribute;
  vi.spyOn(Element.prototype, 'setAttribute').mockImplementation(function (this: Element, name: string, value: string) {
    if (this instanceof HTMLMediaElement && name === 'src') media.paused = true;
    setAttribute.call(this, name, value);
  });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function player(audioUrl: string) {
  return <AudioBlock audioUrl={audioUrl} fileName="a.wav" rowDuration={60} onPosition={() => {}} isDeletingAudio={false} />;
}
const button = () => screen.getByRole('button', { name: /^(Play|Pause)$/ });
const element = () => screen.getByTestId('audio-element') as HTMLAudioElement;

describe('AudioBlock', () => {
  it('a new object URL for the same file while playing carries on playing from the same position and speed', async () => {
    const view = render(player('blob:app://localhost/first'));
    fireEvent.click(screen.getByRole('button', { name: '1.5x' }));
    await act(async () => fireEvent.click(button()));
    expect(button().getAttribute('aria-label')).toBe('Pause');
    act(() => {
      element().currentTime = 12;
      fireEvent.timeUpdate(element());
    });
    expect(screen.getByTestId('position').textContent).toBe('0:12');

    // The content is read again (the window regained focus): same file, a new object URL.
    await act(async () => view.rerender(player('blob:app://localhost/second')));
    expect(element().getAttribute('src')).toBe('blob:app://localhost/second');
    expect(media.plays).toEqual([
      { src: 'blob:app://localhost/first', at: 0, rate: 1.5 },
      { src: 'blob:app://localhost/second', at: 12, rate: 1.5 },
    ]);
    expect(media.paused).toBe(false);
    expect(button().getAttribute('aria-label')).toBe('Pause');
  });

  it('a new source while paused stays paused; a refused play leaves the button on "Play"', async () => {
    const view = render(player('blob:app://localhost/first'));
    await act(async () => view.rerender(player('blob:app://localhost/second')));
    expect(media.plays).toEqual([]);
    expect(button().getAttribute('aria-label')).toBe('Play');

    media.refuse = new DOMException('The operation was aborted.', 'AbortError');
    await act(async () => fireEvent.click(button()));
    expect(button().getAttribute('aria-label')).toBe('Play');
  });
});
