// The server layer's pure rules: error texts, the envelope, token claims, roles, languages, URLs.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { contactUsRoute } from '../lib/contactUs';
import { formatLanguageName, STREAMING_LANGUAGE_CODES, SUPPORTED_LANGUAGES, toStreamingLanguageCode } from '../lib/languages';
import { decodeTokenClaims } from '../lib/tokenClaims';
import { installShellDouble, type ShellDouble } from '../shell/double';
import { apiFailure } from '../testing/serverFakes';
import { unwrapData } from './apiClient';
import { cloudErrorText, errorMessage, errorMessageHidingServerFaults } from './errors';
import { isOrganizationAdmin, isOrganizationMember, needsStorageSetup } from './roles';
import type { UserRecord } from './types';
import { consoleLoginUrl, webLoginUrl } from './urls';

const b64url = (v: unknown) => Buffer.from(JSON.stringify(v)).toString('base64url');
const tokenWith = (claims: unknown) => `h.${b64url(claims)}.s`;

describe('errorMessage', () => {
  it.each<[string, unknown, string]>([
    ['details first', apiFailure(400, { details: 'Bad title', message: 'm' }), 'Bad title'],
    ['empty details, then message', apiFailure(400, { details: '', message: 'Name too long' }), 'Name too long'],
    ['then the failure message', apiFailure(500, {}, 'Request failed with status code 500'), 'Request failed with status code 500'],
    ['no answer', apiFailure(undefined, undefined, 'Network Error'), 'Network Error'],
    ['an API key mention (any case) gives the fallback', apiFailure(500, { details: 'Invalid API Key for provider' }), 'Fallback.'],
    ['an empty text gives the fallback', apiFailure(400, {}, ''), 'Fallback.'],
    ['a plain error keeps its message, api key or not', new Error('the api key file is missing'), 'the api key file is missing'],
    ['anything else gives the fallback', 'rejected by the shell', 'Fallback.'],
  ])('%s', (_n, err, text) => {
    expect(errorMessage(err, 'Fallback.')).toBe(text);
  });

  it.each<[string, unknown, string]>([
    ['a 5xx JSON answer', apiFailure(500, { message: 'Traceback: KeyError' }), 'Fallback.'],
    ['a 5xx HTML answer', apiFailure(502, '<html>Bad Gateway</html>', 'Request failed with status code 502'), 'Fallback.'],
    ['a 4xx answer keeps its text', apiFailure(422, { message: 'Question too long' }), 'Question too long'],
    ['no answer keeps the failure message', apiFailure(undefined, undefined, 'Network Error'), 'Network Error'],
  ])('hiding server faults: %s', (_n, err, text) => {
    expect(errorMessageHidingServerFaults(err, 'Fallback.')).toBe(text);
  });

  it('cloudErrorText maps drive-not-connected texts only', () => {
    expect(cloudErrorText('Error: Please connect your Drive first')).toBe('Please connect your cloud drive to access this recording.');
    expect(cloudErrorText('CLOUD NOT CONNECTED')).toBe('Please connect your cloud drive to access this recording.');
    expect(cloudErrorText('File not found')).toBe('File not found');
  });
});

describe('unwrapData and routes', () => {
  it('takes the data member of objects only', () => {
    expect(unwrapData({ data: null })).toBeNull();
    expect(unwrapData(unwrapData({ data: { data: { id: 1 } } }))).toEqual({ id: 1 });
    expect(unwrapData([1, 2])).toEqual([1, 2]);
    expect(unwrapData('text')).toBe('text');
    expect(unwrapData(null)).toBeNull();
  });

  it('contactUsRoute form-encodes only the options given', () => {
    expect(contactUsRoute({ feedbackType: 'inquiry', message: '' })).toBe('/contact-us?feedbackType=inquiry');
    expect(contactUsRoute({})).toBe('/contact-us');
    expect(contactUsRoute({ feedbackType: 'inquiry', message: "Hi, I've used all" })).toBe(
      '/contact-us?feedbackType=inquiry&message=Hi%2C+I%27ve+used+all',
    );
  });
});

describe('decodeTokenClaims', () => {
  it.each<[string, unknown, unknown]>([
    ['claims of a well-formed token', tokenWith({ isAdmin: true, organizationId: 7 }), { isAdmin: true, organizationId: 7 }],
    ['base64url with - and _ and no padding', `a.${Buffer.from(JSON.stringify({ n: 'ü?>~' })).toString('base64url')}.c`, { n: 'ü?>~' }],
    ['a middle part that is not base64 JSON', 'a.bm90IGpzb24.c', null],
    ['a token without "."', 'opaque-token', null],
    ['an empty middle part', 'a..c', null],
    ['no token', null, null],
    ['JSON that is not an object', `a.${b64url([1])}.c`, null],
  ])('%s', (_n, token, claims) => {
    expect(decodeTokenClaims(token as string | null)).toEqual(claims);
  });
});

describe('roles', () => {
  const member = { id: 1, organization_id: 9 };
  it.each<[string, UserRecord, string | undefined, boolean]>([
    ['not a member, whatever the flags', { id: 1, role: 'enterprise_admin', is_admin: true }, undefined, false],
    ['role in capitals', { ...member, role: 'ENTERPRISE_ADMIN' }, undefined, true],
    ['the comp role', { ...member, role: 'enterprise_admin_comp' }, undefined, true],
    ['is_admin', { ...member, is_admin: true }, undefined, true],
    ['is_enterprise_admin', { ...member, is_enterprise_admin: true }, undefined, true],
    ['a plain member', { ...member, role: 'member' }, undefined, false],
    ['the claim counts when the token is passed', member, tokenWith({ isAdmin: true }), true],
    ['a falsy claim does not', member, tokenWith({ isAdmin: 0 }), false],
    ['membership from the token claim', { id: 1 }, tokenWith({ isAdmin: true, organizationId: 'org-1' }), true],
  ])('isOrganizationAdmin: %s', (_n, user, token, admin) => {
    expect(isOrganizationAdmin(user, token)).toBe(admin);
  });

  it('the admin claim is ignored when asked without the token', () => {
    expect(isOrganizationAdmin(member)).toBe(false);
    expect(isOrganizationMember(member)).toBe(true);
    expect(isOrganizationMember({ id: 1, organization_id: null })).toBe(false);
  });

  it.each<[string, UserRecord, boolean]>([
    ['required and admin', { ...member, is_admin: true, storage_setup_required: true }, true],
    ['missing flag', { ...member, is_admin: true }, false],
    ['a truthy non-true value', { ...member, is_admin: true, storage_setup_required: 'true' as unknown as boolean }, false],
    ['required but not admin', { ...member, storage_setup_required: true }, false],
  ])('needsStorageSetup: %s', (_n, user, needs) => {
    expect(needsStorageSetup(user, 'opaque')).toBe(needs);
  });
});

describe('languages', () => {
  it('98 names, english first then alphabetical; 60 codes, all for listed names', () => {
    expect(SUPPORTED_LANGUAGES).toHaveLength(98);
    expect(SUPPORTED_LANGUAGES[0]).toBe('english');
    const rest = SUPPORTED_LANGUAGES.slice(1);
    expect([...rest].sort()).toEqual(rest);
    expect(Object.keys(STREAMING_LANGUAGE_CODES)).toHaveLength(60);
    for (const name of Object.keys(STREAMING_LANGUAGE_CODES)) expect(SUPPORTED_LANGUAGES).toContain(name);
  });

  it.each([
    ['english', 'en'],
    ['cantonese', 'zh-HK'],
    ['mandarin', 'zh'],
    ['norwegian', 'no'],
    ['albanian', 'multi'],
    ['swahili', 'multi'],
    ['welsh', 'multi'],
    ['', 'multi'],
    ['klingon', 'multi'],
    ['toString', 'multi'],
  ])('%j -> %s', (name, code) => {
    expect(toStreamingLanguageCode(name)).toBe(code);
  });

  it('formats names for display', () => {
    expect(formatLanguageName('luxembourgish')).toBe('Luxembourgish');
    expect(formatLanguageName('brazilian_portuguese')).toBe('Brazilian Portuguese');
  });
});

describe('web addresses with the token', () => {
  let double: ShellDouble;
  beforeEach(() => {
    double = installShellDouble({ config: { webBaseUrl: ' https://web.example/ ', devBuild: false } });
  });
  afterEach(() => double.restore());

  it('encode the token and trim the bases', () => {
    expect(webLoginUrl('a+b/c=')).toBe('https://web.example/login?token=a%2Bb%2Fc%3D');
    expect(consoleLoginUrl('t', '  https://console.example/  ')).toBe(
      'https://console.example/login?token=t&next=%2Fdashboard%2Fsettings',
    );
    expect(consoleLoginUrl('t', '   ')).toBe('https://web.example/login?token=t&next=%2Fdashboard%2Fsettings');
  });

  it('a console address that is not https never receives the token', () => {
    expect(consoleLoginUrl('t', 'http://console.example')).toBe('https://web.example/login?token=t&next=%2Fdashboard%2Fsettings');
    expect(consoleLoginUrl('t', 'javascript:alert(1)')).toMatch(/^https:\/\/web\.example\/login/);
  });
});
