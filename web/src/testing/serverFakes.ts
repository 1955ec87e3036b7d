// Test stand-ins of the server layer: an in-memory settings file with failures on demand, and a
// failure of the API client as axios makes it.
import { AxiosError, AxiosHeaders } from 'axios';

import { setSettingsFileLoader, type KeyValueFile } from '../server/settingsStore';

export interface MemoryFile extends KeyValueFile {
  data: Map<string, unknown>;
  failNext: Partial<Record<'get' | 'set' | 'delete', Error>>;
}

export function memorySettingsFile(initial: Record<string, unknown> = {}): MemoryFile {
  const data = new Map(Object.entries(initial));
  const file: MemoryFile = {
    data,
    failNext: {},
    async get<T>(key: string) {
      takeFailure('get');
      return data.get(key) as T | undefined;
    },
    async set(key, value) {
      takeFailure('set');
      data.set(key, structuredClone(value));
    },
    async delete(key) {
      takeFailure('delete');
      return data.delete(key);
    },
  };
  function takeFailure(op: 'get' | 'set' | 'delete') {
    const err = file.failNext[op];
    if (err) {
      delete file.failNext[op];
      throw err;
    }
  }
  setSettingsFileLoader(async () => file);
  return file;
}

/** An apiClient failure as axios makes it: with an answer (status, body) or without one. */
export function apiFailure(status?: number, body?: unknown, message = 'Request failed', code?: string): AxiosError {
  const config = { headers: new AxiosHeaders(), method: 'post', url: '/auth/verify-otp' };
  const response =
    status === undefined ? undefined : { status, statusText: '', data: body, headers: {}, config };
  return new AxiosError(message, code, config, {}, response as never);
}
