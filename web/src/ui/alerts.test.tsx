import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { AlertHost } from './AlertHost';
import { dismissAlert, pushAlert, useAlertQueueStore } from './alerts';
import { ConfirmDialog } from './ConfirmDialog';
import { ModalLayer } from './ModalLayer';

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
    expect(host.closest('[data-modal-layer]')!.parentElement).toBe(document.body);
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

// While a dialog is open, Tab and clicks must not reach the page behind it: everything beside the
// dialog on top is inert, focus starts in that dialog and goes back to its opener when it closes.
describe('modal layers and the keyboard', () => {
  // How the page stacks them (the test has no style sheet of its own).
  const zIndices = document.createElement('style');
  zIndices.textContent = '.z-30 { z-index: 30 } .z-50 { z-index: 50 } .z-\\[110\\] { z-index: 110 }';
  beforeEach(() => document.head.append(zIndices));
  afterEach(() => zIndices.remove());

  const focused = () => document.activeElement;
  const press = (button: HTMLElement) => {
    button.focus();
    fireEvent.click(button);
  };

  /** A page with an opener button; its dialog opens on a press (or with `dialog`) and closes on "Cancel". */
  function Page({ dialog, field = false }: { dialog: boolean; field?: boolean }) {
    const [open, setOpen] = useState(false);
    const close = () => setOpen(false);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Open
        </button>
        {(open || dialog) &&
          (field ? (
            <ModalLayer>
              <div role="dialog" aria-label="Name">
                <input aria-label="Name" autoFocus />
                <button type="button" onClick={close}>
                  Cancel
                </button>
              </div>
            </ModalLayer>
          ) : (
            <ConfirmDialog title="Remove?" message="" onCancel={close} onConfirm={() => {}} />
          ))}
      </>
    );
  }

  // A field that focuses itself as the dialog mounts has the focus before the layer opens.
  it.each([
    { dialog: 'a confirmation', field: false, first: () => screen.getByText('Cancel') },
    { dialog: 'a dialog with a field that takes the focus itself', field: true, first: () => screen.getByLabelText('Name', { selector: 'input' }) },
  ])('$dialog opened from the page: the page is inert, focus in the dialog, then back on its opener', async ({ field, first }) => {
    render(<Page dialog={false} field={field} />);
    const opener = screen.getByText('Open');
    press(opener);
    await waitFor(() => expect(focused()).toBe(first()));
    expect(opener.closest('[inert]')).not.toBeNull();
    // What the page adds beside the dialog meanwhile is out of reach too.
    const late = document.createElement('button');
    document.body.append(late);
    await waitFor(() => expect(late.hasAttribute('inert')).toBe(true));
    press(screen.getByText('Cancel'));
    await waitFor(() => expect(focused()).toBe(opener));
    expect(document.querySelectorAll('[inert]')).toHaveLength(0);
    late.remove();
  });

  it('queued alerts keep the keyboard over a screen dialog that opens under them; then the dialog has it, then the page', async () => {
    const { rerender } = render(
      <>
        <Page dialog={false} />
        <AlertHost />
      </>,
    );
    const opener = screen.getByText('Open');
    opener.focus();
    act(() => {
      pushAlert({ type: 'info', title: 'First', message: '', buttons: [{ label: 'Next' }] });
      pushAlert({ type: 'info', title: 'Second', message: '', buttons: [{ label: 'Done' }] });
    });
    await waitFor(() => expect(focused()).toBe(screen.getByText('Next')));
    // The screen's dialog (layer 50) opens after the alert (layer 110) and is drawn beneath it.
    rerender(
      <>
        <Page dialog />
        <AlertHost />
      </>,
    );
    const cancel = screen.getByText('Cancel');
    await waitFor(() => expect(cancel.closest('[inert]')).not.toBeNull());
    expect(focused()).toBe(screen.getByText('Next'));
    press(screen.getByText('Next'));
    await waitFor(() => expect(focused()).toBe(screen.getByText('Done')));
    press(screen.getByText('Done'));
    await waitFor(() => expect(focused()).toBe(cancel));
    expect(cancel.closest('[inert]')).toBeNull();
    rerender(
      <>
        <Page dialog={false} />
        <AlertHost />
      </>,
    );
    await waitFor(() => expect(focused()).toBe(opener));
    expect(document.querySelectorAll('[inert]')).toHaveLength(0);
  });

  it('a layer with nothing to focus takes the focus on its own box', async () => {
    render(
      <ModalLayer>
        <div data-testid="overlay" className="fixed inset-0 z-30">
          Processing...
        </div>
      </ModalLayer>,
    );
    await waitFor(() => expect(focused()).toBe(screen.getByTestId('overlay')));
  });
});
