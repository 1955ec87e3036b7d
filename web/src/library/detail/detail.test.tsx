import { QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryRouter, RouterProvider } from 'react-router';

import { queryClient } from '../../lib/queryClient';
import { useAuthStore } from '../../server/authStore';
import { recordingsRoot } from '../../server/localRecordingStorage';
import { installShellDouble, type ShellDouble } from '../../shell/double';
import { installFakeApi, type FakeApi } from '../../testing/fakeApi';
import { memoryVault } from '../../testing/memoryVault';
import { memorySettingsFile } from '../../testing/serverFakes';
import { RecordingDetailScreen } from './RecordingDetailScreen';

// The whole suite runs in parallel on two cores: give screens time to settle.

const ROW = {
  id: 'r1',
  file_name: 'Weekly sync',
  file_location: 's3',
  transcript_location: 'users/7/r1.json',
  duration: 75,
  created_at: '2026-12-14T18:51:00',
  recording_type: 'live',
  upload_locations: [{ storage_type: 'S3' }],
};

function content(over: Record<string, unknown> = {}, audioUrl: string | null = null) {
  return {
    status: 200,
    data: {
      data: {
        audio_url: audioUrl,
        transcript_data: { segments: [[0, 4, null, 'We agreed on the plan.']], summary: 'No summary found.', action_items: ['  '], ...over },
      },
    },
  };
}

describe('RecordingDetailScreen', () => {
  let api: FakeApi;
  let double: ShellDouble;

  beforeEach(async () => {
    double = installShellDouble({ label: 'main', config: { devBuild: false } });
    memorySettingsFile();
    memoryVault();
    api = installFakeApi();
    queryClient.clear();
    queryClient.setDefaultOptions({ queries: { retry: false } });
    await useAuthStore.getState().login('tok-1', { id: 7, name: 'Ann', email: 'ann@example.com' });
    api.on('GET /database/recording/r1', { status: 200, data: { data: ROW } });
    api.on('GET /database/recording/r1/platform-s3-access', content());
    api.on('GET /database/recording/r1/attachments', { status: 200, data: { data: { attachments: [] } } });
  });
  afterEach(() => {
    cleanup();
    double.restore();
    queryClient.setDefaultOptions({});
    vi.restoreAllMocks();
  });

  function open(path: string) {
    const router = createMemoryRouter(
      [
        { path: '/recordings/:id', element: <RecordingDetailScreen /> },
        { path: '/recordings/', element: <RecordingDetailScreen /> },
        { path: '/history', element: <p>history</p> },
      ],
      { initialEntries: [path] },
    );
    render(
      <QueryClientProvider client={queryClient}>
        <RouterProvider router={router} />
      </QueryClientProvider>,
    );
    return router;
  }

  it.each([['/recordings/'], ['/recordings/..']])('%s runs no query and says it could not load', async (path) => {
    open(path);
    expect(await screen.findByText('Could not load this recording.')).toBeTruthy();
    expect(api.sent).toEqual([]);
  });

  it('shows placeholders as missing and regenerates the summary: one update carrying both fields', async () => {
    let bodies: unknown[] = [];
    api.on('POST /agent/generate-summary', { status: 200, data: { data: { summary: 'Fresh summary', action_items: ['Ship it'] } } });
    api.on('POST /database/update/transcript-content', (config) => {
      bodies = [...bodies, JSON.parse(config.data as string)];
      api.on('GET /database/recording/r1/platform-s3-access', content({ summary: 'Fresh summary', action_items: ['Ship it'] }));
      return { status: 200, data: { data: {} } };
    });
    open('/recordings/r1');
    expect(await screen.findByText('We agreed on the plan.')).toBeTruthy();
    expect(screen.getByText('No summary generated for this recording')).toBeTruthy();
    expect(screen.getByText('Action items have not been generated for this recording')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Regenerate Summary' }));
    expect(await screen.findByText('Fresh summary')).toBeTruthy();
    expect(bodies).toEqual([
      { transcript_location: 'users/7/r1.json', recording_id: 'r1', summary: 'Fresh summary', action_items: ['Ship it'] },
    ]);
    expect(screen.queryByRole('button', { name: 'Regenerate Action Items' })).toBeNull();
  });

  it('renames through the title editor; a refused rename keeps the editor open', async () => {
    let fail = true;
    api.on('PUT /database/recording/r1/rename', () => (fail ? { status: 500, data: { message: 'boom' } } : { status: 200, data: { data: {} } }));
    open('/recordings/r1');
    fireEvent.click(await screen.findByRole('button', { name: 'Rename' }));
    const field = screen.getByRole('textbox', { name: 'Recording name' });
    fireEvent.change(field, { target: { value: '  Planning  ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(api.sent.some((s) => s.url.endsWith('/rename'))).toBe(true));
    expect(screen.getByRole('textbox', { name: 'Recording name' })).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Save name' }));
    await waitFor(() => expect(screen.queryByRole('textbox', { name: 'Recording name' })).toBeNull());
    const renames = api.sent.filter((s) => s.url.endsWith('/rename'));
    expect(renames.map((s) => JSON.parse(s.raw ?? '{}'))).toEqual([{ file_name: 'Planning' }, { file_name: 'Planning' }]);
  });

  it('a failed content load offers Retry; a failed delete lands in the error line', async () => {
    api.on('GET /database/recording/r1/platform-s3-access', { status: 500, data: { message: 'Storage is down' } });
    api.on('DELETE /database/recording/r1', { status: 500, data: { message: 'Delete refused' } });
    open('/recordings/r1');
    expect(await screen.findByText('Storage is down')).toBeTruthy();
    api.on('GET /database/recording/r1/platform-s3-access', content());
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('No summary generated for this recording')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Delete Recording/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(await screen.findByText('Delete refused')).toBeTruthy();
  });

  it('a recording kept here: one read of its file per opening, kept through a refetch; a new one at the next opening', async () => {
    const folder = `${await recordingsRoot()}/7/r1`;
    double.system.dirs.add(await recordingsRoot()).add(`${await recordingsRoot()}/7`).add(folder);
    double.system.files.set(`${folder}/recording.wav`, new Uint8Array(4));
    double.system.files.set(`${folder}/transcript.json`, Uint8Array.from(Buffer.from(JSON.stringify({ segments: [{ start: 0, end: 1, text: 'Kept words.' }] }))));
    const local = { ...ROW, file_location: 'local', file_url: `${folder}/recording.wav`, transcript_location: `${folder}/transcript.json` };
    api.on('GET /database/recording/r1', { status: 200, data: { data: local } });
    let made = 0;
    const revoked: string[] = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:app://localhost/${++made}`);
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
    // Each source the player's element is given, in order.
    let sources: string[] = [];
    const watch = new MutationObserver(() => {
      const src = document.querySelector('[data-testid="audio-element"]')?.getAttribute('src');
      if (src && sources.at(-1) !== src) sources = [...sources, src];
    });
    watch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });

    const reads = () => double.calls.filter((c) => c.cmd === 'plugin:fs|read_file').length;
    const router = open('/recordings/r1');
    expect(await screen.findByText('Kept words.')).toBeTruthy();
    await waitFor(() => expect(sources).toEqual(['blob:app://localhost/1']));
    expect(reads()).toBe(1);
    // A refetch of the content (the window shown again, an edit) names the same file: the player
    // keeps its source, and the file is not read again.
    double.system.files.set(`${folder}/transcript.json`, Uint8Array.from(Buffer.from(JSON.stringify({ segments: [{ start: 0, end: 1, text: 'Words edited.' }] }))));
    await act(() => queryClient.invalidateQueries({ queryKey: ['recording-content', 'r1'] }));
    expect(await screen.findByText('Words edited.')).toBeTruthy();
    expect([sources, made, reads(), revoked]).toEqual([['blob:app://localhost/1'], 1, 1, []]);
    await act(() => router.navigate('/history'));
    expect(revoked).toEqual(['blob:app://localhost/1']);
    sources = [];
    await act(() => router.navigate('/recordings/r1'));
    expect(await screen.findByText('Words edited.')).toBeTruthy();
    await waitFor(() => expect(sources).toEqual(['blob:app://localhost/2']));
    watch.disconnect();
  });

  it('deletes the recording and goes to the history', async () => {
    api.on('DELETE /database/recording/r1', { status: 200, data: { data: {} } });
    const router = open('/recordings/r1');
    fireEvent.click(await screen.findByRole('button', { name: /Delete Recording/ }));
    expect(screen.getByText('Are you sure you want to delete "Weekly sync"? This action cannot be undone.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/history'));
    expect(api.calls('DELETE /database/recording/r1')).toBe(1);
  });

  it('"spanish": toggling the summary twice asks for one translation, stored with the recording', async () => {
    api.on('GET /database/recording/r1', { status: 200, data: { data: { ...ROW, language: 'spanish' } } });
    api.on('GET /database/recording/r1/platform-s3-access', content({ summary: 'Hola equipo', action_items: ['Enviar'] }));
    api.on('POST /agent/translate', { status: 200, data: { data: { summary_en: 'Hello team', action_items_en: ['Send'], original_language: 'spanish' } } });
    api.on('POST /database/update/transcript-content', { status: 200, data: { data: {} } });
    open('/recordings/r1');
    expect(await screen.findByText('Hola equipo')).toBeTruthy();
    const [summaryToggle, itemsToggle] = screen.getAllByRole('button', { name: 'Translate to English' });
    fireEvent.click(summaryToggle);
    expect(await screen.findByText('Hello team')).toBeTruthy();
    fireEvent.click(summaryToggle);
    expect(await screen.findByText('Hola equipo')).toBeTruthy();
    fireEvent.click(summaryToggle);
    expect(await screen.findByText('Hello team')).toBeTruthy();
    fireEvent.click(itemsToggle);
    expect(await screen.findByText('Send')).toBeTruthy();
    expect(api.calls('POST /agent/translate')).toBe(1);
    await waitFor(() => expect(api.calls('POST /database/update/transcript-content')).toBe(1));
    const stored = JSON.parse(api.sent.find((x) => x.url === '/database/update/transcript-content')?.raw ?? '{}');
    expect(stored).toMatchObject({ summary_en: 'Hello team', action_items_en: ['Send'], original_language: 'spanish' });
  });

  it('an English recording offers no translation', async () => {
    api.on('GET /database/recording/r1', { status: 200, data: { data: { ...ROW, language: ' EN ' } } });
    api.on('GET /database/recording/r1/platform-s3-access', content({ summary: 'Hello', action_items: ['Send'] }));
    open('/recordings/r1');
    expect(await screen.findByText('Hello')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Translate to English' })).toBeNull();
  });

  it('two speakers count as refined: no refine button, and Edit Speakers sends the mapping', async () => {
    api.on('GET /database/recording/r1/platform-s3-access', content({ segments: [[0, 1, 'A', 'Hi'], [1, 2, 'B', 'Hello']], summary: 'S', action_items: ['x'] }));
    api.on('POST /database/update/transcript-speaker', { status: 200, data: { data: {} } });
    open('/recordings/r1');
    expect(await screen.findByText('Refined Transcript')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Refine Transcript/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    fireEvent.click(screen.getByRole('button', { name: /Edit Speakers/ }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Name for A' }), { target: { value: 'Ann' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Edit Speakers' })).toBeNull());
    const sent = api.sent.find((x) => x.url === '/database/update/transcript-speaker');
    expect(JSON.parse(sent?.raw ?? '{}')).toEqual({ transcript_location: 'users/7/r1.json', speaker_mappings: { A: 'Ann' }, recording_id: 'r1' });
  });

  it("another recording's page starts afresh: a refine still running elsewhere shows no banner on it", async () => {
    api.on('GET /database/recording/r1/platform-s3-access', content({}, 'https://files.example/r1.wav'));
    api.on('GET /database/recording/r2', { status: 200, data: { data: { ...ROW, id: 'r2', file_name: 'Other call' } } });
    api.on('GET /database/recording/r2/platform-s3-access', content({ segments: [[0, 2, null, 'Another meeting.']] }));
    api.on('GET /database/recording/r2/attachments', { status: 200, data: { data: { attachments: [] } } });
    double.system.http = () => new Promise(() => {}); // the audio download for the refine never ends
    const router = open('/recordings/r1');
    fireEvent.click(await screen.findByRole('button', { name: /Refine Transcript/ }));
    expect(await screen.findByTestId('refine-banner')).toBeTruthy();
    await act(() => router.navigate('/recordings/r2'));
    expect(await screen.findByText('Another meeting.')).toBeTruthy();
    expect(screen.queryByTestId('refine-banner')).toBeNull();
    expect(screen.getByRole('button', { name: /Refine Transcript/ })).toBeTruthy();
  });

  it('lists attachments by label and removes one after the confirmation', async () => {
    let list = [
      { id: 'a1', url: 'https://files.example/a1', content_type: 'application/pdf', file_name: '', timestamp_sec: 0 },
      { id: 'a/2', url: 'https://files.example/a2', content_type: 'text/plain', file_name: '', timestamp_sec: 0 },
    ];
    api.on('GET /database/recording/r1/attachments', () => ({ status: 200, data: { data: { attachments: list } } }));
    api.on('DELETE /database/recording/r1/attachments/a%2F2', () => {
      list = list.slice(0, 1);
      return { status: 200, data: { data: {} } };
    });
    open('/recordings/r1');
    expect(await screen.findByText('PDF')).toBeTruthy();
    expect(screen.getByText('File')).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'Remove' })[1]);
    expect(screen.getByText('This attachment will be permanently removed from the recording.')).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'Remove' }).at(-1)!);
    await waitFor(() => expect(screen.queryByText('File')).toBeNull());
    expect(api.calls('DELETE /database/recording/r1/attachments/a%2F2')).toBe(1);
  });

  it('a translation that answers after another recording opened is not shown there, and is stored with its own recording', async () => {
    api.on('GET /database/recording/r1', { status: 200, data: { data: { ...ROW, language: 'spanish' } } });
    api.on('GET /database/recording/r1/platform-s3-access', content({ summary: 'Hola equipo', action_items: [] }));
    api.on('GET /database/recording/r2', { status: 200, data: { data: { ...ROW, id: 'r2', language: 'spanish' } } });
    api.on('GET /database/recording/r2/platform-s3-access', content({ summary: 'Adios', action_items: [] }));
    api.on('GET /database/recording/r2/attachments', { status: 200, data: { data: { attachments: [] } } });
    let answer: (() => void) | undefined;
    api.on('POST /agent/translate', () => new Promise((r) => (answer = () => r({ status: 200, data: { data: { summary_en: 'Hello team' } } }))));
    const router = open('/recordings/r1');
    fireEvent.click(await screen.findByRole('button', { name: 'Translate to English' }));
    await waitFor(() => expect(answer).toBeDefined());
    await act(() => router.navigate('/recordings/r2'));
    expect(await screen.findByText('Adios')).toBeTruthy();
    await act(async () => answer?.());
    expect(screen.queryByText('Hello team')).toBeNull();
    await waitFor(() => expect(api.calls('POST /database/update/transcript-content')).toBe(1));
    const stored = JSON.parse(api.sent.find((x) => x.url === '/database/update/transcript-content')?.raw ?? '{}');
    expect([stored.recording_id, stored.summary_en]).toEqual(['r1', 'Hello team']);
  });
});
