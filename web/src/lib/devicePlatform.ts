// This device's platform as the server's records name it ("macos", "windows", "linux"), worked
// out once from what the browser engine reports; null when it tells nothing we know.
export type DevicePlatform = 'macos' | 'windows' | 'linux';

export function platformFromReport(report: string): DevicePlatform | null {
  const text = report.toLowerCase();
  if (text.includes('mac')) return 'macos';
  if (text.includes('win')) return 'windows';
  if (text.includes('linux') || text.includes('x11')) return 'linux';
  return null;
}

let known: DevicePlatform | null | undefined;

export function devicePlatform(): DevicePlatform | null {
  if (known === undefined) {
    const nav = typeof navigator === 'undefined' ? undefined : (navigator as Navigator & { userAgentData?: { platform?: string } });
    known = platformFromReport(nav?.userAgentData?.platform || nav?.platform || nav?.userAgent || '');
  }
  return known;
}
