// Addresses of the product's web site, opened in the system browser. Two of them carry the session
// token because the web site signs the user in with it: they are built here and never logged.
import { pageConfig } from '../shell';

/** The support address (a build setting) the contact screen and sign-in notices offer as a mail link. */
export function contactEmail(): string {
  return pageConfig().contactEmail.trim();
}

function trimBase(url: string): string {
  return url.trim().replace(/\/$/, '');
}

export function webBaseUrl(): string {
  return trimBase(pageConfig().webBaseUrl);
}

export function webLoginUrl(token: string): string {
  return `${webBaseUrl()}/login?token=${encodeURIComponent(token)}`;
}

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * Whether an address the server hands out may be used (a console that receives the token, a drive
 * authorisation page, an audio link): https only, or plain http to the local machine in
 * development and test builds, where the stand-in server plays the product's hosts.
 */
export function isSecureServerUrl(url: string): boolean {
  try {
    const u = new URL(url);
    if (u.protocol === 'https:') return true;
    return u.protocol === 'http:' && pageConfig().devBuild && LOOPBACK_HOSTS.has(u.hostname);
  } catch {
    return false;
  }
}

export function consoleBaseUrl(consoleUrl: unknown): string {
  const given = typeof consoleUrl === 'string' ? consoleUrl.trim() : '';
  if (given && isSecureServerUrl(given)) return trimBase(given);
  if (given) console.warn('[EnterpriseStorageSetup] ignoring a console address that is not https');
  return webBaseUrl();
}

export function consoleLoginUrl(token: string, consoleUrl: unknown): string {
  return `${consoleBaseUrl(consoleUrl)}/login?token=${encodeURIComponent(token)}&next=${encodeURIComponent('/dashboard/settings')}`;
}

export function contactPageUrl(): string {
  return `${webBaseUrl()}/contact`;
}

export function termsPageUrl(): string {
  return `${webBaseUrl()}/terms`;
}

export function privacyPageUrl(): string {
  return `${webBaseUrl()}/privacy-policy`;
}
