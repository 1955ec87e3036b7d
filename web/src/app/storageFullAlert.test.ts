import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import { useAuthStore } from '../server/authStore';
import { installShellDouble, type ShellDouble } from '../shell/double';
import { useAlertQueueStore } from '../ui/alerts';
import { showStorageFullAlert } from './storageFullAlert';

let double: ShellDouble;
let clock = Date.parse('2033-01-01T00:00:00Z');
beforeEach(() => {
  // One alert a minute: each case starts a minute after the last.
  clock += 61_000;
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(clock);
  useAuthStore.setState({ token: null, user: null });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  double.restore();
  useAuthStore.setState({ token: null, user: null });
  useAlertQueueStore.setState({ queue: [] });
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function pressContactUs(): Promise<string[]> {
  const [alert] = useAlertQueueStore.getState().queue;
  expect(alert.title).toBe('ZudavUruza Storage Full');
  alert.buttons?.find((b) => b.label === 'Contact Us')?.onClick?.();
  await vi.waitFor(() => expect(double.system.opened.length).toBeGreaterThan(0));
  return double.system.opened;
}

// Signed out, "Contact Us" opens the browser: at the answer's own contact page only when that is
// https (plain http to this machine in development and test builds, where the stand-in plays the
// product's servers), else at the web site's contact page.
it.each([
  { link: 'https://sales.quorbel.example/contact?plan=more', devBuild: false, opens: 'https://sales.quorbel.example/contact?plan=more' },
  { link: 'HTTPS://Sales.Quorbel.example/contact', devBuild: false, opens: 'HTTPS://Sales.Quorbel.example/contact' },
  { link: 'http://sales.quorbel.example/contact', devBuild: false, opens: 'https://web.example/contact' },
  { link: 'http://127.0.0.1:8787/contact', devBuild: false, opens: 'https://web.example/contact' },
  { link: 'http://127.0.0.1:8787/contact', devBuild: true, opens: 'http://127.0.0.1:8787/contact' },
  { link: 'http://sales.quorbel.example/contact', devBuild: true, opens: 'https://web.example/contact' },
  { link: 'mailto:sales@quorbel.example', devBuild: false, opens: 'https://web.example/contact' },
  { link: 'javascript:alert(1)', devBuild: false, opens: 'https://web.example/contact' },
  { link: 'file:///etc/passwd', devBuild: false, opens: 'https://web.example/contact' },
  { link: '//sales.quorbel.example/contact', devBuild: false, opens: 'https://web.example/contact' },
  { link: undefined, devBuild: false, opens: 'https://web.example/contact' },
])('the contact link $link (development build: $devBuild) opens $opens', async ({ link, devBuild, opens }) => {
  double = installShellDouble({ config: { webBaseUrl: 'https://web.example', devBuild, testHooks: devBuild } });
  showStorageFullAlert(link);
  expect(await pressContactUs()).toEqual([opens]);
});
