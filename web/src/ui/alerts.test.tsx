import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { AlertHost } from './AlertHost';
import { dismissAlert, pushAlert, useAlertQueueStore } from './alerts';
import { ConfirmDialog } from './ConfirmDialog';

afterEach(() => {
  cleanup();
  useAlertQueueStore.setState({ queue: [] });
});

const title = () => screen.queryByRole('alertdialog')?.getAttribute('aria-label') ?? null;

describe('alert queue and host', () => {
  it('shows one alert at a time, oldest first; dismissing shows the next at once', () => {
    render(<AlertHost />);
    act(() => {
      pushAlert({ type: 'info', title: 'First', message: 'one', buttons: [{ label: 'OK' }] });
      pushAlert({ type: 'error', title: 'Second', message: 'two', buttons: [{ label: 'OK' }] });
    });
    expect(title()).toBe('First');
    fireEvent.click(screen.getByText('OK'));
    expect(title()).toBe('Second');
    fireEvent.click(screen.getByText('OK'));
    expect(title()).toBeNull();
  });

  it('ids count up and are never reused; dismissing an unknown id changes nothing', () => {
    const a = pushAlert({ type: 'info', title: 'a', message: '', buttons: [] });
    const b = pushAlert({ type: 'info', title: 'b', message: '', buttons: [] });
    expect(b).toBe(a + 1);
    dismissAlert(a);
    const before = useAlertQueueStore.getState().queue;
    dismissAlert(a);
    expect(useAlertQueueStore.getState().queue).toBe(before);
    expect(pushAlert({ type: 'info', title: 'c', message: '', buttons: [] })).toBe(b + 1);
  });

  it('a button dismisses first, then runs its action; a new alert it pushes queues behind older ones', () => {
    render(<AlertHost />);
    const seenQueue: string[][] = [];
    act(() => {
      pushAlert({
        type: 'confirmation',
        title: 'Ask',
        message: '',
        buttons: [
          {
            label: 'Go',
            style: 'primary',
            onClick: () => {
              seenQueue.push(useAlertQueueStore.getState().queue.map((q) => q.title));
              pushAlert({ type: 'success', title: 'Done', message: '', buttons: [{ label: 'OK' }] });
            },
          },
        ],
      });
      pushAlert({ type: 'info', title: 'Waiting', message: '', buttons: [{ label: 'OK' }] });
    });
    fireEvent.click(screen.getByText('Go'));
    expect(seenQueue).toEqual([['Waiting']]);
    expect(title()).toBe('Waiting');
    fireEvent.click(screen.getByText('OK'));
    expect(title()).toBe('Done');
  });

  it('an alert without buttons closes only by a click on the backdrop, not inside the card', () => {
    render(<AlertHost />);
    act(() => {
      pushAlert({ type: 'warning', title: 'Stuck', message: 'no buttons', buttons: [] });
    });
    expect(screen.queryAllByRole('button')).toHaveLength(0);
    fireEvent.click(screen.getByText('no buttons'));
    expect(title()).toBe('Stuck');
    fireEvent.click(screen.getByTestId('alert-backdrop'));
    expect(title()).toBeNull();
  });

  // Queued alerts sit above every screen dialog and the storage gate: the host's layer goes to the
  // page's body, and the alert inside it stays in that layer rather than leaving for one of its own.
  it('the host is drawn into the body and keeps its alert inside its own layer', () => {
    render(<div style={{ transform: 'scale(0.9)' }}><AlertHost /></div>);
    act(() => {
      pushAlert({ type: 'info', title: 'Layered', message: 'above all', buttons: [] });
    });
    const host = screen.getByTestId('alert-host');
    expect(host.parentElement).toBe(document.body);
    expect(host.className).toMatch(/\bz-\[110\]/);
    expect(host.contains(screen.getByRole('alertdialog', { name: 'Layered' }))).toBe(true);
  });
});

describe('ConfirmDialog', () => {
  it('defaults to "Confirm" and ignores clicks beside the card', () => {
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    render(<ConfirmDialog title="Remove?" message={'line one\nline two'} onCancel={onCancel} onConfirm={onConfirm} />);
    fireEvent.click(screen.getByTestId('confirm-backdrop'));
    expect(onCancel).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog')).toBeTruthy();
    fireEvent.click(screen.getByText('Confirm'));
    expect(onConfirm).toHaveBeenCalledOnce();
    fireEvent.click(screen.getByText('Cancel'));
    expect(onCancel).toHaveBeenCalledOnce();
    expect(screen.getByText('Confirm').className).toContain('bg-app-primary');
  });

  it('a non-danger confirmation uses the secondary text colour', () => {
    render(<ConfirmDialog title="t" message="m" confirmLabel="Keep" danger={false} onCancel={() => {}} onConfirm={() => {}} />);
    expect(screen.getByText('Keep').className).toContain('bg-app-text-secondary');
  });
});
