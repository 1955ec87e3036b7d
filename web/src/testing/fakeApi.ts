// A stand-in for the product's server behind apiClient: answers by "METHOD /path", a log of what
// was sent (with the raw body text), and failures as axios makes them.
import { AxiosError, type AxiosAdapter, type InternalAxiosRequestConfig } from 'axios';

import { apiClient } from '../server/apiClient';

export interface Reply {
  status: number;
  data?: unknown;
}
/** An answer, a function of the request, or "no answer" (the connection failed). */
export type Route = Reply | 'refuse' | ((config: InternalAxiosRequestConfig) => Reply | 'refuse' | Promise<Reply | 'refuse'>);

export interface FakeApi {
  sent: Array<{ method: string; url: string; raw: string | undefined }>;
  routes: Map<string, Route>;
  on(key: string, route: Route): void;
  calls(key: string): number;
}

export function installFakeApi(): FakeApi {
  const api: FakeApi = {
    sent: [],
    routes: new Map(),
    on(key, route) {
      api.routes.set(key, route);
    },
    calls: (key) => api.sent.filter((s) => `${s.method} ${s.url}` === key).length,
  };
  const adapter: AxiosAdapter = async (config) => {
    const method = (config.method ?? 'get').toUpperCase();
    const url = config.url ?? '';
    api.sent.push({ method, url, raw: typeof config.data === 'string' ? config.data : undefined });
    const route = api.routes.get(`${method} ${url}`) ?? { status: 404, data: { message: `No route for ${method} ${url}` } };
    const r = typeof route === 'function' ? await route(config) : route;
    if (r === 'refuse') throw new AxiosError('Network Error', 'ERR_NETWORK', config, {});
    const response = { status: r.status, data: r.data ?? null, statusText: '', headers: {}, config, request: {} };
    if (r.status >= 400) {
      throw new AxiosError(`Request failed with status code ${r.status}`, 'ERR_BAD_RESPONSE', config, {}, response);
    }
    return response;
  };
  apiClient.defaults.adapter = adapter;
  return api;
}
