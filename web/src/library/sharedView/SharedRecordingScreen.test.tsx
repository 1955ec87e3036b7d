import { QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryRouter, RouterProvider } from 'react-router';

import { queryClient } from '../../lib/queryClient';
import { useAuthStore } from '../../server/authStore';
import { installShellDouble, type ShellDouble } from '../../shell/double';
import { installFakeApi, type FakeApi } from '../../testing/fakeApi';
import { memoryVault } from '../../testing/memoryVault';
import { memorySettingsFile } from '../../testing/serverFakes';
import { SharedRecordingScreen } from './SharedRecordingScreen';


const VIEW = '/sharing/view/tok-1';
const NESTED = {
  title: 'Weekly sync',
  shared_by: 'Ann Lee',
  created_at: '2026-12-14T18:51:00',
  duration: 15,
  file_tags: 'team;;q4',
  audio_streaming_url: 'https://cdn.example/a.wav',
  transcript_data: {
    segments: [[0, 4, 'Speaker 1', 'Wir liefern am Freitag.']],
    summary: 'Zusammenfassung',
    summary_en: 'English summary',
    action_items: ['Bericht schreiben'],
    action_items_en: ['Write the report'],
  },
  attachments: [
    { id: 'a', url: 'https://cdn.example/board.png', file_name: 'Board', content_type: 'image/png', timestamp_sec: 65 },
    { id: 'b', url: 'javascript:alert(1)', file_name: 'Evil', content_type: 'image/png' },
    { id: 'c', url: 'http://cdn.example/notes.pdf', file_name: 'Notes', content_type: 'application/pdf' },
  ],
};

// Whole screens render here while the suite runs in parallel: allow for a busy machine.
describe('SharedRecordingScreen', { timeout: 20_000 }, () => {
  let api: FakeApi;
  let double: ShellDouble;

  beforeEach(async () => {
    double = installShellDouble({ label: 'main', config: { devBuild: false } });
    memorySettingsFile();
    memoryVault();
    api = installFakeApi();
    queryClient.clear();
    await useAuthStore.getState().login('tok', { id: 7, name: 'Bo', email: 'bo@example.com' });
  });
  afterEach(() => {
    cleanup();
    double.restore();
  });

  function open(path = '/shared/tok-1') {
    const router = createMemoryRouter(
      [
        { path: '/shared/:token', element: <SharedRecordingScreen /> },
        { path: '/shared/', element: <SharedRecordingScreen /> },
        { path: '/', element: <p>home</p> },
      ],
      { initialEntries: ['/', path], initialIndex: 1 },
    );
    render(
      <QueryClientProvider client={queryClient}>
        <RouterProvider router={router} />
      </QueryClientProvider>,
    );
    return router;
  }

  it('shows the share read-only, switches to the English texts and goes Home from the back button', async () => {
    api.on(`GET ${VIEW}`, { status: 200, data: { data: NESTED } });
    const router = open();
    expect(screen.getByText('Loading shared recording...')).toBeTruthy();
    const info = within(await screen.findByTestId('shared-info'));
    expect(info.getByRole('heading', { name: 'Weekly sync' })).toBeTruthy();
    expect(info.getByText(/Shared by Ann Lee/)).toBeTruthy();
    expect(info.getByText(/0:15/)).toBeTruthy();
    expect(within(screen.getByRole('list', { name: 'Tags' })).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['team', 'q4']);
    expect(screen.getByText('Wir liefern am Freitag.')).toBeTruthy();
    // One speaker: no labels, nothing to rename, nothing to regenerate.
    expect(screen.queryByRole('button', { name: 'More' })).toBeNull();
    expect(screen.queryByRole('button', { name: /Regenerate|Refine|Generate/ })).toBeNull();

    const summary = within(screen.getByTestId('summary-card'));
    expect(summary.getByText('Zusammenfassung')).toBeTruthy();
    fireEvent.click(summary.getByRole('button', { name: 'Translate to English' }));
    expect(summary.getByText('English summary')).toBeTruthy();
    const items = within(screen.getByTestId('action-items-card'));
    expect(items.getByText('Bericht schreiben')).toBeTruthy();
    fireEvent.click(items.getByRole('button', { name: 'Translate to English' }));
    expect(items.getByText('Write the report')).toBeTruthy();
    fireEvent.click(items.getByRole('button', { name: 'Translate to English' }));
    expect(items.getByText('Bericht schreiben')).toBeTruthy();

    // Only the secure attachment is counted, linked and loaded.
    const attachments = within(screen.getByTestId('shared-attachments'));
    expect(attachments.getByText('1')).toBeTruthy();
    const links = attachments.getAllByRole('link');
    expect(links.map((a) => [a.getAttribute('href'), a.getAttribute('rel'), a.getAttribute('title')])).toEqual([
      ['https://cdn.example/board.png', 'noopener noreferrer', 'Board'],
    ]);
    expect(attachments.getByText('1:05')).toBeTruthy();
    expect(document.querySelector('[href^="javascript"], [src^="javascript"], [href^="http:"], [src^="http:"]')).toBeNull();
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    fireEvent.click(links[0]);
    expect(opened).toHaveBeenCalledWith('https://cdn.example/board.png', '_blank', 'noopener,noreferrer');

    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(router.state.location.pathname).toBe('/');
    expect(api.sent.map((s) => `${s.method} ${s.url}`)).toEqual([`GET ${VIEW}`]);
  });

  it('offers no English switch without both texts, and tells a run that found no items', async () => {
    api.on(`GET ${VIEW}`, { status: 200, data: { data: { summary: 'N/A', summary_en: 'Only English', action_items: ['  '], action_items_en: ['EN'] } } });
    open();
    expect(await screen.findByText('No summary generated for this recording')).toBeTruthy();
    expect(screen.getByText('Action items have not been generated for this recording')).toBeTruthy();
    expect(within(screen.getByTestId('shared-info')).getByRole('heading', { name: 'Shared Recording' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Translate to English' })).toBeNull();
    expect(screen.queryByTestId('audio-player')).toBeNull();
    expect(screen.getByText('No transcript generated for this recording')).toBeTruthy();

    cleanup();
    queryClient.clear();
    api.on(`GET ${VIEW}`, { status: 200, data: { data: { summary: 'Kurz', action_items: [], action_items_en: ['EN'] } } });
    open();
    expect(await screen.findByText('No action items were found in this recording.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Translate to English' })).toBeNull();
  });

  it('another link opened over a shown one starts with its own switches, even when it is cached', async () => {
    api.on(`GET ${VIEW}`, { status: 200, data: { data: NESTED } });
    api.on('GET /sharing/view/tok-2', { status: 200, data: { data: { ...NESTED, title: 'Second' } } });
    const router = open();
    const title = () => within(screen.getByTestId('shared-info')).getByRole('heading').textContent;
    const summary = () => within(screen.getByTestId('summary-card'));
    await waitFor(() => expect(title()).toBe('Weekly sync'));
    await router.navigate('/shared/tok-2');
    await waitFor(() => expect(title()).toBe('Second'));
    fireEvent.click(summary().getByRole('button', { name: 'Translate to English' }));
    expect(summary().getByText('English summary')).toBeTruthy();
    await router.navigate('/shared/tok-1');
    await waitFor(() => expect(title()).toBe('Weekly sync'));
    expect(summary().getByText('Zusammenfassung')).toBeTruthy();
  });

  it.each([
    ['a refusal with the server text', { status: 404, data: { message: 'This share link is not valid' } }, 'This share link is not valid'],
    ['a server error with its text', { status: 500, data: { message: 'Share service is down' } }, 'Share service is down'],
    ['a server error page that is not JSON', { status: 502, data: '<html><body>Bad Gateway</body></html>' }, 'Request failed with status code 502'],
    ['an empty answer', { status: 200, data: { data: null } }, 'This share link is invalid or has expired.'],
  ])('%s: "Unable to Load" after exactly one request, and Go Home', async (_, reply, text) => {
    api.on(`GET ${VIEW}`, reply);
    const router = open();
    expect(await screen.findByText('Unable to Load')).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
    // A retried query would reach its error state only after further requests.
    expect(api.calls(`GET ${VIEW}`)).toBe(1);
    fireEvent.click(screen.getByRole('button', { name: 'Go Home' }));
    expect(router.state.location.pathname).toBe('/');
  });

  it.each([['/shared/'], ['/shared/.'], ['/shared/..'], ['/shared/%2E%2E']])('%s sends nothing and cannot load', async (path) => {
    open(path);
    expect(await screen.findByText('Unable to Load')).toBeTruthy();
    expect(screen.getByText('This share link is invalid or has expired.')).toBeTruthy();
    expect(api.sent).toEqual([]);
  });

  it('encodes the token as one path segment', async () => {
    api.on('GET /sharing/view/a%20b%2Fc%3F', { status: 200, data: { data: { title: 'Odd token' } } });
    open('/shared/a%20b%2Fc%3F');
    expect(within(await screen.findByTestId('shared-info')).getByRole('heading', { name: 'Odd token' })).toBeTruthy();
  });

  describe('audio', () => {
    const position = () => screen.getByTestId('position').textContent;
    const total = () => screen.getByTestId('total').textContent;
    const press = (name: string) => fireEvent.click(screen.getByRole('button', { name }));
    async function withAudio(fields: Record<string, unknown>) {
      api.on(`GET ${VIEW}`, { status: 200, data: { data: { audio_streaming_url: 'https://cdn.example/a.wav', ...fields } } });
      open();
      return (await screen.findByTestId('audio-element')) as HTMLAudioElement;
    }

    it('skips stay within the shown total: the share duration until the audio reports its own', async () => {
      const el = await withAudio({ duration: 15 });
      expect(el.getAttribute('src')).toBe('https://cdn.example/a.wav');
      expect(total()).toBe('0:15');
      press('Forward 10s');
      expect(position()).toBe('0:10');
      press('Forward 10s');
      expect(position()).toBe('0:15');
      expect(el.currentTime).toBe(15);
      press('Back 10s');
      press('Back 10s');
      expect(position()).toBe('0:00');

      // An unknown reported length keeps the share's; a known one takes over.
      Object.defineProperty(el, 'duration', { configurable: true, value: Number.POSITIVE_INFINITY });
      fireEvent.loadedMetadata(el);
      expect(total()).toBe('0:15');
      Object.defineProperty(el, 'duration', { configurable: true, value: 42 });
      fireEvent.loadedMetadata(el);
      expect(total()).toBe('0:42');
      el.currentTime = 38;
      press('Forward 10s');
      expect(position()).toBe('0:42');
    });

    it.each([[0], [Number.NaN], ['long']])('with duration %s nothing is known: skips stay at 0', async (duration) => {
      await withAudio({ duration });
      expect(total()).toBe('0:00');
      press('Forward 10s');
      expect(position()).toBe('0:00');
    });

    it('shows the media error with its code until the audio can play; the rest stays usable', async () => {
      const el = await withAudio({ duration: 15, summary: 'Still here' });
      Object.defineProperty(el, 'error', { configurable: true, value: { code: 4 } });
      fireEvent.error(el);
      expect(screen.getByRole('alert').textContent).toBe('Could not play the audio (code 4).');
      expect(screen.getByText('Still here')).toBeTruthy();
      fireEvent.canPlay(el);
      await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    });
  });
});
