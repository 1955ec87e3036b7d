// The import's tests: a shell double with the picked file, the JSON endpoints answered from a
// table and the multipart ones from a handler, and the parts of each multipart request.
import type { AxiosAdapter, InternalAxiosRequestConfig } from 'axios';

import { apiClient } from '../server/apiClient';
import { useAuthStore } from '../server/authStore';
import { apiFailure } from './serverFakes';
import { installShellDouble, type DoubleHttpAnswer, type DoubleHttpRequest, type ShellDouble } from '../shell/double';

export const API = 'https://api.example/api';
export const HOME = '/home/user';

export type JsonRoute = (config: InternalAxiosRequestConfig, body: unknown) => unknown;

export interface ImportWorld {
  double: ShellDouble;
  json: InternalAxiosRequestConfig[];
  routes: Map<string, JsonRoute>;
  multipart: (req: DoubleHttpRequest, parts: Part[]) => DoubleHttpAnswer | Promise<DoubleHttpAnswer>;
  sent: Array<{ path: string; parts: Part[] }>;
  restore(): void;
}

export interface Part {
  name: string;
  value?: string;
  fileName?: string;
  bytes?: Uint8Array;
}

/** The parts of a multipart body, in order, with file names as they stand in the header. */
export function parseMultipart(req: DoubleHttpRequest): Part[] {
  const boundary = /boundary=(.+)$/.exec(req.headers.get('content-type') ?? '')![1];
  const body = req.body;
  const text = new TextDecoder('latin1').decode(body);
  const out: Part[] = [];
  let at = text.indexOf(`--${boundary}`);
  while (at >= 0) {
    const headStart = at + boundary.length + 4;
    if (text.startsWith('--', at + boundary.length + 2)) break;
    const headEnd = text.indexOf('\r\n\r\n', headStart);
    const next = text.indexOf(`\r\n--${boundary}`, headEnd);
    const head = new TextDecoder().decode(body.subarray(headStart, headEnd));
    const name = /name="([^"]*)"/.exec(head)![1];
    const fileName = /filename="([^"]*)"/.exec(head)?.[1];
    const content = body.subarray(headEnd + 4, next);
    out.push(fileName === undefined ? { name, value: new TextDecoder().decode(content) } : { name, fileName, bytes: content.slice() });
    at = next + 2;
  }
  return out;
}

export const field = (parts: Part[], name: string) => parts.find((p) => p.name === name)?.value;

export function installImportWorld(): ImportWorld {
  const double = installShellDouble({ config: { apiBaseUrl: API } });
  const world: ImportWorld = {
    double,
    json: [],
    routes: new Map(),
    multipart: () => ({ status: 500, body: { message: 'no handler' } }),
    sent: [],
    restore: () => {
      useAuthStore.setState({ token: null, user: null });
      double.restore();
    },
  };
  const adapter: AxiosAdapter = async (config) => {
    world.json.push(config);
    const key = `${config.method?.toUpperCase()} ${config.url}`;
    const route = world.routes.get(key);
    if (!route) throw apiFailure(404, { message: `no route ${key}` });
    const body = typeof config.data === 'string' ? JSON.parse(config.data) : config.data;
    return { status: 200, statusText: '', headers: {}, config, data: await route(config, body) };
  };
  apiClient.defaults.adapter = adapter;
  double.system.http = async (req) => {
    const parts = parseMultipart(req);
    world.sent.push({ path: new URL(req.url).pathname.replace('/api', ''), parts });
    return world.multipart(req, parts);
  };
  useAuthStore.setState({ token: 'tok', user: { id: 7 } });
  return world;
}

/** Bytes that differ from place to place, so a misplaced piece shows. */
export function patternBytes(n: number, seed = 1): Uint8Array {
  const b = new Uint8Array(n);
  let x = seed;
  for (let i = 0; i < n; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    b[i] = x >>> 24;
  }
  return b;
}

export async function sha256(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}
