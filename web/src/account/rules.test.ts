// The account area's pure rules: sign-in error texts, the e-mail check, the profile picture's
// name and type.
import { describe, expect, it } from 'vitest';

import { apiFailure } from '../testing/serverFakes';
import { pictureContentType, pictureFileName } from './accountApi';
import { authErrorMessage, validateEmail, type AuthAction } from './signin/authErrors';

describe('authErrorMessage', () => {
  const base: Record<AuthAction, string> = {
    Login: "We couldn't log you in. Please check your email and try again.",
    Register: "We couldn't create your account. Please check your details and try again.",
    'Verify OTP': 'The verification code you entered is incorrect or has expired.',
    'Resend OTP': "We couldn't send a new code. Please wait a moment and try again.",
  };
  const shortDetails = { data: { details: 'Account scheduled for deletion.' } };
  const longDetails = { data: { details: 'x'.repeat(100) } };

  it.each<[string, AuthAction, unknown, string]>([
    ['401', 'Login', apiFailure(401, {}), 'Your session has expired. Please log in again.'],
    ['429', 'Resend OTP', apiFailure(429, {}), "You've made too many requests. Please wait a moment."],
    ['403 with message', 'Login', apiFailure(403, { message: 'Blocked here' }), 'Blocked here'],
    ['403 without body message uses the failure message', 'Login', apiFailure(403, {}, 'Forbidden!'), 'Forbidden!'],
    ['403 with nothing', 'Register', apiFailure(403, {}, ''), base.Register],
    ['500', 'Login', apiFailure(500, { message: 'db down' }), 'Our servers are having a momentary issue. Please try again later.'],
    ['503 html body', 'Verify OTP', apiFailure(503, '<html>'), 'Our servers are having a momentary issue. Please try again later.'],
    ['code not registered', 'Login', apiFailure(400, { data: { error_code: 'ACCOUNT_NOT_CREATED' } }), 'Email is not registered. Please register or login through a different account.'],
    ['code timeout', 'Login', apiFailure(400, { data: { error_code: 'TIMEOUT' } }), 'The server is taking too long to respond. Please try again.'],
    ['unknown code', 'Verify OTP', apiFailure(400, { data: { error_code: 'WHATEVER' } }), base['Verify OTP']],
    ['no answer: network error', 'Login', apiFailure(undefined, undefined, 'Network Error'), 'Connection failed. Please check your internet and try again.'],
    ['client time-out', 'Login', apiFailure(undefined, undefined, 'timeout of 60000ms exceeded', 'ECONNABORTED'), 'The server is taking too long to respond. Please try again.'],
    ['aborted without the word', 'Login', apiFailure(undefined, undefined, 'aborted', 'ECONNABORTED'), 'The server is taking too long to respond. Please try again.'],
    ['plain 400', 'Register', apiFailure(400, { message: '' }, 'Request failed with status code 400'), base.Register],
    ['short details replace the text', 'Login', apiFailure(400, shortDetails), 'Account scheduled for deletion.'],
    ['short details replace even a 500 text', 'Resend OTP', apiFailure(500, shortDetails), 'Account scheduled for deletion.'],
    ['short details on 429', 'Resend OTP', apiFailure(429, shortDetails), 'Account scheduled for deletion.'],
    ['details are never shown for Verify OTP', 'Verify OTP', apiFailure(400, shortDetails), base['Verify OTP']],
    ['details of 100 characters are not shown', 'Login', apiFailure(400, longDetails), base.Login],
    ['details of 99 characters are', 'Login', apiFailure(400, { data: { details: 'y'.repeat(99) } }), 'y'.repeat(99)],
    ['another error object', 'Login', new Error('keyring locked'), 'keyring locked'],
    ['an error without message', 'Login', new Error(''), base.Login],
    ['a string', 'Resend OTP', 'nope', base['Resend OTP']],
  ])('%s', (_name, action, err, text) => {
    expect(authErrorMessage(action, err)).toBe(text);
  });
});

describe('validateEmail', () => {
  it.each([
    ['', 'Please enter email'],
    ['   ', 'Please enter email'],
    ['user.example.com', "Email is missing '@' symbol"],
    ['user@example', 'Email is missing domain extension (e.g. .com)'],
    ['user@', 'Email is missing domain extension (e.g. .com)'],
    ['user@@example.com', 'Email is missing domain extension (e.g. .com)'],
    ['us er@example.com', 'Invalid email format'],
    ['@example.com', 'Invalid email format'],
    ['user@example.', 'Invalid email format'],
    ['a@b@c.com', 'Email is missing domain extension (e.g. .com)'],
    ['a@b.c@d.com', 'Invalid email format'],
    ['a@b.c', null],
    ['first.last@mail.example.co.uk', null],
    ['  padded@example.com  ', null],
  ])('%j -> %s', (text, message) => {
    const r = validateEmail(text);
    expect(r.valid ? null : r.message).toBe(message);
  });
});

describe('profile picture', () => {
  it.each([
    ['C:\\Users\\me\\Face.PNG', 'Face.PNG', 'image/png'],
    ['/home/me/a.webp', 'a.webp', 'image/webp'],
    ['/home/me/b.jpeg', 'b.jpeg', 'image/jpeg'],
    ['/home/me/noext', 'noext', 'image/jpeg'],
    ['/home/me/', 'profile.jpg', 'image/jpeg'],
  ])('%s', (path, name, type) => {
    expect(pictureFileName(path)).toBe(name);
    expect(pictureContentType(pictureFileName(path))).toBe(type);
  });
});
