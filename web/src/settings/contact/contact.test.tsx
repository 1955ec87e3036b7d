import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryRouter, RouterProvider } from 'react-router';

import { useAuthStore } from '../../server/authStore';
import { installShellDouble, type ShellDouble } from '../../shell/double';
import { installFakeApi, type FakeApi } from '../../testing/fakeApi';
import { memoryVault } from '../../testing/memoryVault';
import { memorySettingsFile } from '../../testing/serverFakes';
import { contactMessageBody } from './contactApi';
import { ContactUsScreen } from './ContactUsScreen';

describe('the contact body', () => {
  it.each([
    ['a blank phone is left out', ['Ann', 'a@x.io', 'Hi', 'bug', '   '], '{"name":"Ann","email":"a@x.io","message":"Hi","platform":"DESKTOP","type":"BUG"}'],
    ['the phone is trimmed', ['Ann', 'a@x.io', 'Hi', 'feature', ' 555 '], '{"name":"Ann","email":"a@x.io","message":"Hi","platform":"DESKTOP","type":"FEATURE","phone":"555"}'],
    ['no name: "User"; no e-mail: empty', [undefined, null, 'Hi', 'inquiry', ''], '{"name":"User","email":"","message":"Hi","platform":"DESKTOP","type":"INQUIRY"}'],
    ['an empty name: "User"; the message keeps its blanks', ['', 'a@x.io', '  two  lines\n ', 'complaint', ''], '{"name":"User","email":"a@x.io","message":"  two  lines\\n ","platform":"DESKTOP","type":"COMPLAINT"}'],
  ] as const)('%s', (_, args, json) => {
    const [name, email, message, type, phone] = args;
    expect(JSON.stringify(contactMessageBody(name, email, message, type, phone))).toBe(json);
  });
});

describe('ContactUsScreen', () => {
  let api: FakeApi;
  let double: ShellDouble;
  beforeEach(async () => {
    double = installShellDouble({ label: 'main', config: { contactEmail: ' care@desk.example ' } });
    double.handle('plugin:opener|open_url', () => null);
    memorySettingsFile();
    memoryVault();
    api = installFakeApi();
    api.on('POST /contact', { status: 200, data: { data: { ok: true } } });
    await useAuthStore.getState().login('tok', { id: 5, name: '', email: 'ann@example.com' });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    double.restore();
  });

  function open(path: string) {
    const router = createMemoryRouter(
      [
        { path: '/settings', element: <p>settings</p> },
        { path: '/contact-us', element: <ContactUsScreen /> },
      ],
      { initialEntries: ['/settings', path], initialIndex: 1 },
    );
    render(<RouterProvider router={router} />);
    return router;
  }
  const box = () => screen.getByPlaceholderText('Write your feedback') as HTMLTextAreaElement;
  const phone = () => screen.getByPlaceholderText('Optional') as HTMLInputElement;
  const typeButton = () => screen.getByRole('button', { name: 'Type of feedback' });

  it('takes the query, ignores an unknown type, and starts again when the query changes; the phone stays', async () => {
    const router = open('/contact-us?feedbackType=bug&message=It+crashed');
    expect(typeButton().textContent).toBe('Bug');
    expect(screen.getByRole('button', { name: 'Submit bug' })).toBeTruthy();
    expect(box().value).toBe('It crashed');

    fireEvent.change(phone(), { target: { value: '555' } });
    fireEvent.change(box(), { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Submit bug' }));
    expect(screen.getByRole('alert').textContent).toBe('Please enter a message.');
    expect(api.calls('POST /contact')).toBe(0);

    await act(() => router.navigate('/contact-us?feedbackType=praise&message=More+space'));
    expect(typeButton().textContent).toBe('Inquiry');
    expect(box().value).toBe('More space');
    expect(phone().value).toBe('555');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a failed send keeps the texts and shows the reason; a later success empties the form and OK goes back', async () => {
    const router = open('/contact-us');
    fireEvent.click(typeButton());
    fireEvent.click(screen.getByRole('option', { name: 'Complaint' }));
    fireEvent.change(phone(), { target: { value: ' 555 ' } });
    fireEvent.change(box(), { target: { value: ' Slow sync ' } });

    api.on('POST /contact', { status: 500, data: { message: 'Mail queue is down' } });
    fireEvent.click(screen.getByRole('button', { name: 'Submit complaint' }));
    expect(screen.getByRole('button', { name: 'Sending…' })).toHaveProperty('disabled', true);
    await waitFor(() => expect(screen.getByTestId('send-error').textContent).toBe('Mail queue is down'));
    expect([box().value, phone().value, typeButton().textContent]).toEqual([' Slow sync ', ' 555 ', 'Complaint']);

    api.on('POST /contact', { status: 200 });
    fireEvent.click(screen.getByRole('button', { name: 'Submit complaint' }));
    await screen.findByRole('alertdialog', { name: 'Success' });
    expect(api.sent.filter((s) => s.url === '/contact').map((s) => s.raw)).toEqual([
      '{"name":"User","email":"ann@example.com","message":" Slow sync ","platform":"DESKTOP","type":"COMPLAINT","phone":"555"}',
      '{"name":"User","email":"ann@example.com","message":" Slow sync ","platform":"DESKTOP","type":"COMPLAINT","phone":"555"}',
    ]);
    expect([box().value, phone().value, typeButton().textContent]).toEqual(['', '', 'Inquiry']);
    expect(screen.queryByTestId('send-error')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    expect(router.state.location.pathname).toBe('/settings');
  });

  it('the mail card shows the built-in contact address and opens a mail link to it', () => {
    open('/contact-us');
    const card = screen.getByRole('button', { name: /Email Us/ });
    expect(card.textContent).toBe('Email Uscare@desk.example');
    fireEvent.click(card);
    expect(double.callsTo('plugin:opener|open_url').map((c) => (c.args as { url: string }).url)).toEqual([
      'mailto:care@desk.example',
    ]);
  });
});
