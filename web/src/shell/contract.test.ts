// The shell double against the table of calls that the end-to-end suite also runs against the
// real app: the same answers and the same error texts, or one of the two runs fails.
import { afterEach, beforeEach, expect, it } from 'vitest';

import contract from './contract.json';
import { invoke, type InvokeArgs } from './core';
import { installShellDouble, type ShellDouble } from './double';

let double: ShellDouble;
beforeEach(() => {
  double = installShellDouble();
});
afterEach(() => double.restore());

const withHome = (value: unknown, home: string): unknown => JSON.parse(JSON.stringify(value).replaceAll('$HOME', home));

it('answers every call of the shared table as the native side does', async () => {
  const home = double.system.home;
  for (const c of contract.calls) {
    const call = withHome(c, home) as { cmd: string; args?: InvokeArgs; bytes?: string; headers?: Record<string, string>; ok?: unknown; error?: string };
    const headers = call.headers && Object.fromEntries(Object.entries(call.headers).map(([k, v]) => [k, encodeURIComponent(v)]));
    const args = call.bytes !== undefined ? new TextEncoder().encode(call.bytes) : call.args;
    const got = await invoke(call.cmd, args, headers ? { headers } : undefined).then(
      (ok) => ({ ok: ok ?? null }),
      (error: unknown) => ({ error: String(error) }),
    );
    expect(got, `${call.cmd} ${JSON.stringify(call.args ?? call.headers)}`).toEqual('error' in call ? { error: call.error } : { ok: call.ok });
  }
});
