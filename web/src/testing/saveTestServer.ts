// For the save and sync tests: the shell double with its in-memory files, an in-memory settings
// file, a signed-in session, and a small product server behind both of the page's HTTP roads
// (the API client and the native fetch of multipart uploads) whose answers a test scripts per
// endpoint: an answer, no answer at all, a time-out, a status with JSON, or an HTML page.
import type { AxiosAdapter, InternalAxiosRequestConfig } from 'axios';
import { vi } from 'vitest';

import { apiClient, registerStorageFullHandler } from '../server/apiClient';
import { useAuthStore } from '../server/authStore';
import type { UserRecord } from '../server/types';
import { memorySettingsFile, apiFailure, type MemoryFile } from './serverFakes';
import { installShellDouble, type DoubleHttpRequest, type ShellDouble } from '../shell/double';
import { useAlertQueueStore } from '../ui/alerts';

export const API = 'https://api.example/api';

/** `lost`: the server stores what it was sent, but its answer never arrives (a time-out). */
export type Fault = 'ok' | 'unreachable' | 'timeout' | 'lost' | 401 | 402 | 409 | 422 | 500 | 502 | 503;

export type Endpoint = 'register' | 'upload' | 'exists' | 'policy' | 'attachment' | 'summary' | 'delete';

export interface ServerCall {
  endpoint: Endpoint | 'other';
  id?: string;
  idempotencyKey?: string;
  /** The bearer token the request carried, if any. */
  token?: string;
}

export interface SaveWorld {
  double: ShellDouble;
  settings: MemoryFile;
  calls: ServerCall[];
  /** Ids the server holds as registered. */
  registered: Set<string>;
  storageFullAlerts: number;
  /** The next answers of an endpoint, in turn; the last one stays. */
  script(endpoint: Endpoint, ...faults: Fault[]): void;
  signIn(user: UserRecord | null, token?: string | null): void;
  alerts(): Array<{ title: string; message: string }>;
  /** Files under the recordings folder, by path. */
  files(): string[];
  restore(): void;
}

const storageFullBody = {
  message: 'Storage limit reached',
  details: 'Your ZudavUruza storage is full.',
  data: { error_code: 'STORAGE_LIMIT_REACHED' },
};

function jsonFailure(fault: Fault): unknown {
  switch (fault) {
    case 'unreachable':
      return apiFailure(undefined, undefined, 'Network Error', 'ERR_NETWORK');
    case 'timeout':
    case 'lost':
      return apiFailure(undefined, undefined, 'timeout of 5000ms exceeded', 'ECONNABORTED');
    case 402:
      return apiFailure(402, storageFullBody);
    case 502:
      return apiFailure(502, '<html><body>Bad Gateway</body></html>');
    default:
      return apiFailure(fault as number, { message: `Scripted ${fault}`, details: `The server says ${fault}.` });
  }
}

/** The world on a shell double of its own, or on `on` (a test's double, which stays installed). */
export function installSaveWorld(on?: ShellDouble): SaveWorld {
  const double = on ?? installShellDouble({ config: { apiBaseUrl: API } });
  const settings = memorySettingsFile();
  const calls: ServerCall[] = [];
  const scripts = new Map<Endpoint, Fault[]>();
  const registered = new Set<string>();
  const world: SaveWorld = {
    double,
    settings,
    calls,
    registered,
    storageFullAlerts: 0,
    script: (endpoint, ...faults) => void scripts.set(endpoint, faults),
    signIn(next, nextToken = next ? 'tok' : null) {
      useAuthStore.setState({ user: next, token: nextToken });
    },
    alerts: () => useAlertQueueStore.getState().queue.map(({ title, message }) => ({ title, message })),
    files: () => [...double.system.files.keys()].filter((p) => p.includes('/Downloads/VevurIviru/')).sort(),
    restore() {
      useAuthStore.setState({ token: null, user: null });
      registerStorageFullHandler(() => {});
      if (!on) double.restore();
    },
  };
  const next = (endpoint: Endpoint): Fault => {
    const list = scripts.get(endpoint) ?? [];
    return list.length > 1 ? list.shift()! : (list[0] ?? 'ok');
  };
  useAuthStore.setState({ token: 'tok', user: { id: 'u1' } as UserRecord });
  registerStorageFullHandler(() => void world.storageFullAlerts++);
  useAlertQueueStore.setState({ queue: [] });

  const adapter: AxiosAdapter = async (config: InternalAxiosRequestConfig) => {
    const url = config.url ?? '';
    const bearer = /^Bearer (.*)$/.exec(String(config.headers?.Authorization ?? ''))?.[1];
    const calls = { push: (call: ServerCall) => world.calls.push({ ...call, token: bearer }) };
    const ok = (data: unknown, status = 200) => ({ status, statusText: '', headers: {}, config, data });
    const fail = (fault: Fault) => {
      const err = jsonFailure(fault) as { config?: unknown };
      err.config = config;
      // The client's own rules (401 sign-out, storage-full alert) run on rejections from here.
      return Promise.reject(err);
    };
    if (url.endsWith('/database/upload')) {
      const body = JSON.parse(config.data as string);
      calls.push({ endpoint: 'register', id: body.id, idempotencyKey: body.idempotency_key });
      const fault = next('register');
      if (fault !== 'ok' && fault !== 'lost') return fail(fault);
      if (registered.has(body.id)) return fail(409);
      registered.add(body.id);
      if (fault === 'lost') return fail(fault);
      return ok({ data: { id: body.id } }, 201);
    }
    const existing = /\/database\/recording\/([^/]+)$/.exec(url);
    if (existing && config.method === 'get') {
      calls.push({ endpoint: 'exists', id: decodeURIComponent(existing[1]) });
      return registered.has(decodeURIComponent(existing[1])) ? ok({ data: { id: existing[1] } }) : fail(404 as Fault);
    }
    if (url.includes('/enterprise/recording/policy')) {
      calls.push({ endpoint: 'policy' });
      const fault = next('policy');
      return fault === 'ok' ? ok({ data: null }) : fail(fault);
    }
    if (url.includes('/agent/generate-summary')) {
      calls.push({ endpoint: 'summary' });
      return ok({ data: { summary: 'Summed up.', action_items: [] } });
    }
    if (existing && config.method === 'delete') {
      calls.push({ endpoint: 'delete', id: decodeURIComponent(existing[1]) });
      registered.delete(decodeURIComponent(existing[1]));
      return ok({ data: null });
    }
    calls.push({ endpoint: 'other' });
    return ok({ data: {} });
  };
  apiClient.defaults.adapter = adapter;

  double.system.http = async (req: DoubleHttpRequest) => {
    const token = /^Bearer (.*)$/.exec(req.headers.get('Authorization') ?? '')?.[1];
    const photo = /\/database\/recording\/([^/]+)\/attachments$/.exec(req.url);
    if (photo) {
      calls.push({ endpoint: 'attachment', id: decodeURIComponent(photo[1]), token });
      const fault = next('attachment');
      if (fault === 'unreachable') throw new Error('could not connect to api.example');
      return fault === 'ok' ? { status: 201, body: { data: {} } } : { status: fault as number, body: { message: `Scripted ${fault}` } };
    }
    if (!req.url.endsWith('/database/cloud/upload')) return { status: 201, body: { data: {} } };
    const text = new TextDecoder().decode(req.body);
    const field = (name: string) => new RegExp(`name="${name}"\\r\\n\\r\\n([^\\r]*)`).exec(text)?.[1];
    calls.push({ endpoint: 'upload', id: field('existing_recording_id'), idempotencyKey: field('idempotency_key'), token });
    const fault = next('upload');
    switch (fault) {
      case 'ok':
        return { status: 201, body: { data: { id: field('existing_recording_id') } } };
      case 'unreachable':
        throw new Error('could not connect to api.example');
      case 'timeout':
      case 'lost':
        throw new Error('the request to https://api.example/api/database/cloud/upload timed out');
      case 402:
        return { status: 402, body: storageFullBody };
      case 502:
        return { status: 502, headers: { 'content-type': 'text/html' }, body: '<html><body>Bad Gateway</body></html>' };
      default:
        return { status: fault, body: { message: `Scripted ${fault}`, details: `The server says ${fault}.` } };
    }
  };
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  return world;
}
