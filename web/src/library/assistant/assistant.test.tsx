import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { useAuthStore } from '../../server/authStore';
import { installShellDouble, type ShellDouble } from '../../shell/double';
import { installFakeApi, type FakeApi } from '../../testing/fakeApi';
import { memoryVault } from '../../testing/memoryVault';
import { memorySettingsFile } from '../../testing/serverFakes';
import { AskDraviPanel } from './AskDraviPanel';
import { MarkdownView } from './MarkdownView';


describe('MarkdownView', () => {
  afterEach(cleanup);

  it('draws a heading and puts a table in a horizontally scrolling box', () => {
    const { container } = render(<MarkdownView text={'# Plan\n\n| a | b |\n| - | - |\n| 1 | 2 |'} />);
    const h1 = screen.getByText('Plan');
    expect(h1.tagName).toBe('P');
    expect(h1.style.fontSize).toBe('20px');
    expect(h1.style.fontWeight).toBe('800');
    expect(h1.style.color).toBe('rgb(255, 107, 107)');
    const box = screen.getByTestId('md-table-box');
    expect(box.style.overflowX).toBe('auto');
    expect(box.querySelector('table')).toBeTruthy();
    expect(container.querySelectorAll('th')).toHaveLength(2);
  });

  it('leaves raw HTML, javascript: links and images inert', () => {
    const text = [
      '<img src="https://evil.example/x.png" onerror="alert(1)">',
      '',
      '[click](javascript:alert(1)) [file](file:///etc/passwd) [site](https://ok.example/a) [mail](mailto:a@b.c)',
      '',
      '![the chart](https://img.example/c.png)',
    ].join('\n');
    const { container } = render(<MarkdownView text={text} />);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('[onerror]')).toBeNull();
    const hrefs = [...container.querySelectorAll('a')].map((a) => a.getAttribute('href'));
    expect(hrefs).toEqual(['https://ok.example/a', 'mailto:a@b.c', 'https://img.example/c.png']);
    expect(screen.getByText('click').tagName).toBe('SPAN');
    expect(screen.getByText('the chart').tagName).toBe('A');
    expect(screen.getByText('site').getAttribute('target')).toBe('_blank');
    expect(screen.getByText('site').getAttribute('rel')).toBe('noreferrer');
  });
});

describe('AskDraviPanel', () => {
  let api: FakeApi;
  let double: ShellDouble;
  const SEGMENTS = [{ start: 0, end: 1, speaker: null, text: 'We ship Friday.' }];

  beforeEach(async () => {
    double = installShellDouble({ label: 'main', config: { devBuild: false } });
    memorySettingsFile();
    memoryVault();
    api = installFakeApi();
    await useAuthStore.getState().login('tok-1', { id: 7, name: 'ann', email: 'ann@example.com' });
    api.on('POST /agent/create-vector-db', { status: 200, data: { data: { collection_name: 'c1' } } });
  });
  afterEach(() => {
    cleanup();
    double.restore();
  });

  it('without segments it never indexes; a question goes without a collection', async () => {
    api.on('POST /agent/chat', { status: 200, data: { answer: 'No transcript.' } });
    render(<AskDraviPanel recordingTitle="T" segments={[]} defaultOpen />);
    fireEvent.change(screen.getByRole('textbox', { name: 'Question' }), { target: { value: ' why? ' } });
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Question' }), { key: 'Enter' });
    expect(await screen.findByText('No transcript.')).toBeTruthy();
    expect(api.calls('POST /agent/create-vector-db')).toBe(0);
    expect(JSON.parse(api.sent.at(-1)?.raw ?? '{}')).toEqual({ query: 'why?', conversation_history: [], use_rag: false });
    expect(screen.getByText('A')).toBeTruthy();
  });

  it('indexes once, sends the history, and a 500 answer shows the panel line and restores the question', async () => {
    let fail = false;
    api.on('POST /agent/chat', () => (fail ? { status: 500, data: { message: 'Model overloaded' } } : { status: 200, data: { answer: '**Friday**' } }));
    render(<AskDraviPanel recordingTitle="T" segments={SEGMENTS} defaultOpen />);
    await waitFor(() => expect(screen.queryByText('Reading the transcript…')).toBeNull());
    const field = screen.getByRole('textbox', { name: 'Question' });
    fireEvent.change(field, { target: { value: 'When?' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect((await screen.findByText('Friday')).tagName).toBe('STRONG');
    fail = true;
    fireEvent.change(field, { target: { value: 'Who?' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    // A server fault's own text says nothing to the user: the panel's own line stands instead.
    expect(await screen.findByText('Could not get an answer.')).toBeTruthy();
    expect((field as HTMLInputElement).value).toBe('Who?');
    expect(screen.getAllByTestId('user-turn').map((t) => t.textContent)).toEqual(['When?']);
    const last = JSON.parse(api.sent.at(-1)?.raw ?? '{}');
    expect(last).toEqual({
      query: 'Who?',
      collection_name: 'c1',
      conversation_history: [
        { role: 'user', content: 'When?' },
        { role: 'assistant', content: '**Friday**' },
      ],
      use_rag: true,
    });
    expect(api.calls('POST /agent/create-vector-db')).toBe(1);
  });

  it('closing while indexing drops that attempt; opening again indexes again, once', async () => {
    let release: (() => void) | undefined;
    api.on('POST /agent/create-vector-db', () => new Promise((r) => (release = () => r({ status: 200, data: { data: { collection_name: 'late' } } }))));
    render(<AskDraviPanel recordingTitle="T" segments={SEGMENTS} />);
    fireEvent.click(screen.getByRole('button', { name: /Ask Dravi/ }));
    await waitFor(() => expect(api.calls('POST /agent/create-vector-db')).toBe(1));
    fireEvent.click(screen.getByRole('button', { name: 'Close Ask Dravi' }));
    await act(async () => release?.());
    api.on('POST /agent/create-vector-db', { status: 200, data: { data: { collection_name: 'c2' } } });
    fireEvent.click(screen.getByRole('button', { name: /Ask Dravi/ }));
    await waitFor(() => expect(api.calls('POST /agent/create-vector-db')).toBe(2));
    await waitFor(() => expect(screen.queryByText('Reading the transcript…')).toBeNull());
    fireEvent.click(screen.getByRole('button', { name: 'Close Ask Dravi' }));
    fireEvent.click(screen.getByRole('button', { name: /Ask Dravi/ }));
    expect(api.calls('POST /agent/create-vector-db')).toBe(2);
  });
});
