import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { installShellDouble, type ShellDouble } from '../../shell/double';
import { AuthMessage } from './AuthMessage';

describe('AuthMessage', () => {
  let double: ShellDouble | undefined;
  afterEach(() => {
    cleanup();
    double?.restore();
  });

  function show(contactEmail: string, message: string) {
    double = installShellDouble({ config: { contactEmail } });
    double.handle('plugin:opener|open_url', () => null);
    render(<AuthMessage message={message} />);
  }

  it('makes the built-in support address in a deletion notice a mail link to it', () => {
    show('care@desk.example', 'Account scheduled for deletion. Write to care@desk.example to keep it.');
    expect(screen.getByRole('alert').textContent).toBe('Account scheduled for deletion. Write to care@desk.example to keep it.');
    fireEvent.click(screen.getByRole('button', { name: 'care@desk.example' }));
    expect(double!.callsTo('plugin:opener|open_url').map((c) => (c.args as { url: string }).url)).toEqual(['mailto:care@desk.example']);
  });

  it.each([
    ['another address in the notice', 'care@desk.example', 'Account scheduled for deletion. Write to support@quorbel.lomarte.example.'],
    ['no built-in address', '', 'Account scheduled for deletion. Write to support@quorbel.lomarte.example.'],
    ['the address outside a deletion notice', 'care@desk.example', 'Write to care@desk.example.'],
  ])('leaves the text plain with %s', (_, contactEmail, message) => {
    show(contactEmail, message);
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(screen.queryByRole('button')).toBeNull();
  });
});
