// A media element's source changes only once the element has settled (the engine can deadlock
// the page when a source is replaced or removed mid-load), always as pause, remove, load(); and a
// source leaves its owner's hands (to be revoked) only once the element has let go of it.
import { afterEach, describe, expect, it, vi } from 'vitest';

import { SETTLE_LIMIT_MS, SettledSource } from './settledSource';

type Settling = 'loadeddata' | 'canplay' | 'error';

/** A real element whose loading the test drives: every source it is given loads until `settle`. */
function element() {
  const el = document.createElement('audio');
  const state = { readyState: 0, networkState: 0, error: null as MediaError | null, paused: true, currentTime: 0 };
  const log: string[] = [];
  Object.defineProperties(el, {
    readyState: { get: () => state.readyState },
    networkState: { get: () => state.networkState },
    error: { get: () => state.error },
    paused: { get: () => state.paused },
    currentTime: { get: () => state.currentTime, set: (v: number) => void (state.currentTime = v) },
    src: {
      get: () => el.getAttribute('src') ?? '',
      set: (v: string) => {
        log.push(`src ${v}`);
        el.setAttribute('src', v);
        Object.assign(state, { readyState: 0, networkState: HTMLMediaElement.NETWORK_LOADING, error: null, paused: true });
      },
    },
  });
  el.pause = () => {
    log.push('pause');
    state.paused = true;
  };
  el.load = () => {
    log.push('load');
    if (!el.hasAttribute('src')) Object.assign(state, { readyState: 0, networkState: HTMLMediaElement.NETWORK_EMPTY, error: null });
  };
  const remove = el.removeAttribute.bind(el);
  el.removeAttribute = (name: string) => {
    if (name === 'src') log.push('remove src');
    remove(name);
  };
  const settle = (how: Settling) => {
    if (how === 'error') state.error = { code: 4 } as MediaError;
    else state.readyState = how === 'loadeddata' ? HTMLMediaElement.HAVE_CURRENT_DATA : HTMLMediaElement.HAVE_FUTURE_DATA;
    state.networkState = HTMLMediaElement.NETWORK_IDLE;
    el.dispatchEvent(new Event(how));
  };
  return { el, state, log, settle };
}

function keeper() {
  const dropped: string[] = [];
  const applied: Array<{ src: string; before: unknown }> = [];
  const source = new SettledSource({
    onDropped: (src) => dropped.push(src),
    onApplied: (el, before) => applied.push({ src: el.getAttribute('src') ?? '', before }),
  });
  return { source, dropped, applied };
}

afterEach(() => vi.useRealTimers());

describe('a settled source', () => {
  it.each<Settling>(['loadeddata', 'canplay', 'error'])('a new source waits until the loading one settles (%s), then replaces it as pause, remove, load()', (how) => {
    const { el, state, log, settle } = element();
    const { source, dropped, applied } = keeper();
    source.attach(el);
    source.want('blob:first');
    expect(log).toEqual(['src blob:first']);
    expect(applied).toEqual([{ src: 'blob:first', before: null }]);

    state.paused = false;
    state.currentTime = 4;
    source.want('blob:second');
    expect(log).toEqual(['src blob:first']);
    expect(dropped).toEqual([]);

    settle(how);
    expect(log).toEqual(['src blob:first', 'pause', 'remove src', 'load', 'src blob:second']);
    expect(dropped).toEqual(['blob:first']);
    expect(applied[1]).toEqual({ src: 'blob:second', before: { playing: true, position: 4 } });
  });

  it('only the newest of the sources wanted meanwhile reaches the element; the others are dropped unused', () => {
    const { el, log, settle } = element();
    const { source, dropped } = keeper();
    source.attach(el);
    source.want('blob:a');
    source.want('blob:b');
    source.want('blob:c');
    expect(dropped).toEqual(['blob:b']);
    settle('canplay');
    expect(log.filter((l) => l.startsWith('src'))).toEqual(['src blob:a', 'src blob:c']);
    expect(dropped).toEqual(['blob:b', 'blob:a']);
  });

  it('a settled element takes a new source at once, and the same source again changes nothing', () => {
    const { el, log, settle } = element();
    const { source } = keeper();
    source.attach(el);
    source.want('https://cdn.example/a.wav');
    settle('loadeddata');
    source.want('https://cdn.example/a.wav');
    source.want('https://cdn.example/b.wav');
    expect(log).toEqual(['src https://cdn.example/a.wav', 'pause', 'remove src', 'load', 'src https://cdn.example/b.wav']);
  });

  it('an element that leaves while loading keeps its source until it settles, then lets go of it', () => {
    const { el, log, settle } = element();
    const { source, dropped } = keeper();
    source.attach(el);
    source.want('blob:a');
    source.detach();
    expect(log).toEqual(['src blob:a']);
    expect(dropped).toEqual([]);
    settle('canplay');
    expect(log).toEqual(['src blob:a', 'pause', 'remove src', 'load']);
    expect(dropped).toEqual(['blob:a']);
  });

  it('an element that leaves settled lets go at once; one attached again before it was let go keeps its source', () => {
    const settled = element();
    const a = keeper();
    a.source.attach(settled.el);
    a.source.want('blob:a');
    settled.settle('loadeddata');
    a.source.detach();
    expect(settled.log).toEqual(['src blob:a', 'pause', 'remove src', 'load']);
    expect(a.dropped).toEqual(['blob:a']);

    const again = element();
    const b = keeper();
    b.source.attach(again.el);
    b.source.want('blob:b');
    b.source.detach();
    b.source.attach(again.el);
    b.source.want('blob:b');
    again.settle('canplay');
    expect(again.log).toEqual(['src blob:b']);
    expect(b.dropped).toEqual([]);
  });

  it('a load that never settles is let go of after the limit', () => {
    vi.useFakeTimers();
    const { el, log } = element();
    const { source, dropped } = keeper();
    source.attach(el);
    source.want('https://cdn.example/stalled.wav');
    source.want('https://cdn.example/next.wav');
    vi.advanceTimersByTime(SETTLE_LIMIT_MS - 1);
    expect(log).toEqual(['src https://cdn.example/stalled.wav']);
    vi.advanceTimersByTime(1);
    expect(log.at(-1)).toBe('src https://cdn.example/next.wav');
    expect(dropped).toEqual(['https://cdn.example/stalled.wav']);
  });
});
