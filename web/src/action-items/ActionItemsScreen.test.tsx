import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { AxiosError, type InternalAxiosRequestConfig } from 'axios';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { apiClient } from '../server/apiClient';
import { useAuthStore } from '../server/authStore';
import { installShellDouble, type ShellDouble } from '../shell/double';
import { formatLocalYmd } from './dates';
import { ActionItemsScreen } from './ActionItemsScreen';


type Bucket = 'pending' | 'overdue' | 'completed';
interface Item {
  id: number;
  bucket: Bucket;
  owner: number;
  recording_id?: string;
  recording_title?: string;
  action_item_text: string;
}
interface Reply {
  status: number;
  data: unknown;
}

/** A small board server behind apiClient: items by bucket and owner, with held and failing calls. */
function boardServer(items: Item[]) {
  const server = {
    items,
    sent: [] as string[],
    directory: null as Reply | null,
    directoryHold: null as Promise<void> | null,
    failing: new Map<number, Reply>(),
    listFails: false,
    countFails: new Set<string>(),
    hold: null as Promise<void> | null,
    posts: () => server.sent.filter((s) => s.startsWith('POST')),
    lists: () => server.sent.filter((s) => s.startsWith('GET /action-items')).map((s) => new URL(s.slice(4), 'http://x').searchParams),
  };
  apiClient.defaults.adapter = async (config: InternalAxiosRequestConfig) => {
    const method = (config.method ?? 'get').toUpperCase();
    const url = config.url ?? '';
    server.sent.push(`${method} ${url}`);
    const answer = async (): Promise<Reply> => {
      if (url === '/enterprise/members' && server.directoryHold) await server.directoryHold;
      if (url === '/enterprise/members') return server.directory ?? { status: 403, data: { message: 'Not an admin' } };
      const done = /^\/action-items\/(\d+)\/(complete|reopen)$/.exec(url);
      if (done) {
        if (server.hold) await server.hold;
        const id = Number(done[1]);
        const failure = server.failing.get(id);
        if (failure) return failure;
        const item = server.items.find((i) => i.id === id)!;
        item.bucket = done[2] === 'complete' ? 'completed' : 'pending';
        return { status: 200, data: { data: item } };
      }
      const q = new URL(url, 'http://x').searchParams;
      const limit = Number(q.get('limit'));
      if (server.listFails && limit === 50) return { status: 500, data: { message: 'list down' } };
      if (limit === 1 && server.countFails.has(q.get('bucket')!)) return { status: 500, data: {} };
      const owner = Number(q.get('user_ids') ?? 1);
      const mine = server.items.filter((i) => i.bucket === q.get('bucket') && i.owner === owner);
      const page = Number(q.get('page'));
      const slice = mine.slice((page - 1) * limit, page * limit);
      const pages = Math.ceil(mine.length / limit);
      return { status: 200, data: { data: { items: slice, pagination: { current_page: page, total_pages: pages, total_items: mine.length, items_per_page: limit, has_next: page < pages } } } };
    };
    const r = await answer();
    const response = { status: r.status, data: r.data, statusText: '', headers: {}, config, request: {} };
    if (r.status >= 400) throw new AxiosError(`Request failed with status code ${r.status}`, 'ERR_BAD_RESPONSE', config, {}, response);
    return response;
  };
  return server;
}

const item = (id: number, bucket: Bucket, recording = 'r1', owner = 1): Item => ({
  id,
  bucket,
  owner,
  recording_id: recording,
  recording_title: `Meeting ${recording}`,
  action_item_text: `Task ${id}`,
});

describe('ActionItemsScreen', () => {
  let double: ShellDouble;

  beforeEach(() => {
    double = installShellDouble({ label: 'main', config: { apiBaseUrl: 'https://api.example/api', webBaseUrl: 'https://web.example' } });
  });
  afterEach(() => {
    cleanup();
    double.restore();
  });

  function open(path: string, user: Record<string, unknown> = {}) {
    useAuthStore.setState({ token: 'tok', user: { id: 1, email: 'me@x.org', ...user }, hydrated: true });
    const router = createMemoryRouter([{ path: '/action-items', element: <ActionItemsScreen /> }], { initialEntries: [path] });
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    render(
      <QueryClientProvider client={client}>
        <RouterProvider router={router} />
      </QueryClientProvider>,
    );
    return router;
  }
  const tab = (name: RegExp) => screen.getByRole('button', { name });
  const pressed = () => screen.getAllByRole('button', { pressed: true }).map((b) => b.getAttribute('aria-label'));

  it('opens on the route bucket and follows a later valid one; a tab press leaves the URL; first load is three counts and one page', async () => {
    const server = boardServer([item(1, 'pending'), item(2, 'overdue'), item(3, 'overdue', 'r2'), item(4, 'completed')]);
    const router = open('/action-items?bucket=overdue');
    await screen.findByRole('button', { name: 'Overdue action items, 2', pressed: true });
    await screen.findByRole('button', { name: 'Complete action items, 1' });
    await screen.findByRole('button', { name: 'Meeting r2, 1 overdue action items' });
    const first = server.lists().map((q) => [q.get('bucket'), q.get('page'), q.get('limit'), q.has('user_ids') || q.has('from_date')]);
    expect(first.filter((r) => r[2] === '1').map((r) => r[0]).sort()).toEqual(['completed', 'overdue', 'pending']);
    expect(first.filter((r) => r[2] !== '1')).toEqual([['overdue', '1', '50', false]]);
    expect(first).toHaveLength(4);
    expect(server.sent).not.toContain('GET /enterprise/members');

    fireEvent.click(tab(/^Pending action items/));
    await screen.findByRole('button', { name: 'Meeting r1, 1 pending action items' });
    expect(router.state.location.search).toBe('?bucket=overdue');

    await act(() => router.navigate('/action-items?bucket=completed'));
    expect(pressed()).toContain('Complete action items, 1');
    expect(await screen.findByText('1 Completed')).toBeTruthy();
    await act(() => router.navigate('/action-items?bucket=later'));
    expect(pressed()).toContain('Complete action items, 1');
  });

  it('completing three items with one refused: the server text, two gone, the selection empty; one submission at a time', async () => {
    const server = boardServer([item(1, 'pending'), item(2, 'pending'), item(3, 'pending'), item(9, 'pending', 'solo')]);
    server.failing.set(2, { status: 409, data: { message: 'Task 2 is locked' } });
    open('/action-items');
    fireEvent.click(await screen.findByRole('button', { name: 'Meeting r1, 3 pending action items' }));
    fireEvent.click(screen.getByRole('button', { name: 'Meeting solo, 1 pending action items' }));
    // A group of one has no "Select All".
    expect(screen.getAllByRole('button', { name: /^Select all/ })).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Select all 3 action items' }));
    expect(screen.getByRole('button', { name: 'Clear all 3 selected action items' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Task 9' }));

    let release = () => {};
    server.hold = new Promise((r) => (release = r));
    const submit = screen.getByRole('button', { name: 'mark as complete 3 action items' });
    expect(submit.textContent).toBe('Mark as Complete (3)');
    fireEvent.click(submit);
    fireEvent.click(submit);
    await waitFor(() => expect(screen.getAllByText('Marking complete…')).toHaveLength(2));
    expect((screen.getByRole('button', { name: 'Task 9' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'mark as complete 1 action item' }));
    server.hold = null;
    release();

    expect((await screen.findByRole('alert')).textContent).toBe('Task 2 is locked');
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Task 1' })).toBeNull());
    expect(server.posts().sort()).toEqual(['POST /action-items/1/complete', 'POST /action-items/2/complete', 'POST /action-items/3/complete']);
    expect(screen.queryByRole('button', { name: 'Task 3' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Task 2', pressed: false })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Select action items to mark as complete' }).textContent).toBe('Mark as Complete');
    // The other group's choice stays.
    expect(screen.getByRole('button', { name: 'Task 9', pressed: true })).toBeTruthy();
    await screen.findByRole('button', { name: 'Complete action items, 2' });
  });

  it("an admin sees the first member by name and that member's board; a later creation date drops a chosen start", async () => {
    const server = boardServer([item(1, 'overdue', 'mine', 1), item(2, 'overdue', 'aarons', 6), item(3, 'overdue', 'zeds', 5)]);
    let answerDirectory = () => {};
    server.directoryHold = new Promise<void>((r) => (answerDirectory = r));
    const members = [{ id: 5, name: 'Zed', email: 'zed@x.org' }, { id: 6, name: ' ', email: 'aaron@x.org' }, { id: 4, name: 'Abe', invitation_id: 3 }];
    server.directory = { status: 200, data: { data: { success: true, members, organization_created_at: '2024-02-01T12:00:00' } } };
    open('/action-items?bucket=overdue', { is_enterprise_admin: true });
    // Until the directory answers nobody is chosen: the board asks without a member.
    await screen.findByRole('button', { name: 'Meeting mine, 1 overdue action items' });
    fireEvent.click(screen.getByRole('button', { name: 'Filter Overdue action items by due date' }));
    fireEvent.click(screen.getByRole('button', { name: 'Custom' }));
    fireEvent.change(screen.getByLabelText('Start Date'), { target: { value: '2024-01-15' } });
    fireEvent.click(screen.getByRole('button', { name: 'Apply Filter' }));
    expect(screen.getByRole('button', { name: /^Clear filter From 15 Jan/ })).toBeTruthy();
    await waitFor(() => expect(server.lists().at(-1)!.get('from_date')).toBe('2024-01-15'));

    answerDirectory();
    await screen.findByRole('button', { name: 'Select user, currently aaron' });
    await screen.findByRole('button', { name: 'Meeting aarons, 1 overdue action items' });
    expect(screen.queryByRole('button', { name: /^Clear filter/ })).toBeNull();
    const latest = server.lists().slice(-4);
    expect(latest.map((q) => [q.get('user_ids'), q.get('from_date')])).toEqual(Array(4).fill(['6', null]));

    fireEvent.click(screen.getByRole('button', { name: 'Select user, currently aaron' }));
    const list = screen.getByRole('listbox');
    expect(within(list).getAllByRole('option').map((o) => o.textContent)).toEqual(['Aaaronaaron@x.org', 'ZZedzed@x.org']);
    fireEvent.click(within(list).getByText('Zed'));
    await screen.findByRole('button', { name: 'Meeting zeds, 1 overdue action items' });
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('a directory that says success false shows no picker and asks for nobody in particular', async () => {
    const server = boardServer([item(1, 'pending')]);
    server.directory = { status: 200, data: { success: false, members: [{ id: 6, name: 'A' }] } };
    open('/action-items', { is_enterprise_admin: true });
    await screen.findByRole('button', { name: 'Meeting r1, 1 pending action items' });
    await waitFor(() => expect(server.sent).toContain('GET /enterprise/members'));
    expect(screen.queryByText('Select User')).toBeNull();
    expect(server.lists().every((q) => !q.has('user_ids'))).toBe(true);
  });

  it('"Due Today" sends the local date; an empty bucket under a filter says both; the chip clears it', async () => {
    const server = boardServer([]);
    open('/action-items?bucket=overdue');
    await screen.findByText('No Overdue Action Items found');
    expect(screen.queryByText('Nothing matches this date range. Try clearing the filter.')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Filter Overdue action items by due date' }));
    fireEvent.click(screen.getByRole('button', { name: 'Due Today' }));
    fireEvent.click(screen.getByRole('button', { name: 'Apply Filter' }));
    await screen.findByText('Nothing matches this date range. Try clearing the filter.');
    const today = formatLocalYmd(new Date());
    const sent = server.lists().filter((q) => q.get('bucket') === 'overdue').at(-1)!;
    expect([sent.get('from_date'), sent.get('to_date')]).toEqual([today, today]);
    expect(screen.getByRole('button', { name: 'Filter Overdue action items by due date', pressed: true })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear filter Due Today' }));
    await waitFor(() => expect(screen.queryByText('Nothing matches this date range. Try clearing the filter.')).toBeNull());
    // Other buckets kept their own, empty, filters.
    expect(server.lists().filter((q) => q.get('bucket') !== 'overdue').every((q) => !q.has('from_date'))).toBe(true);
  });

  it('a failed list shows its failure texts; a failed count shows no badge', async () => {
    const server = boardServer([item(1, 'pending'), item(2, 'completed')]);
    server.listFails = true;
    server.countFails.add('completed');
    open('/action-items');
    await screen.findByText("Couldn't load action items");
    expect(screen.getByText('Something went wrong loading your action items.')).toBeTruthy();
    await screen.findByRole('button', { name: 'Pending action items, 1' });
    expect(screen.getByRole('button', { name: 'Complete action items' })).toBeTruthy();
  });
});
