// BENCH_APP_ENV="NAME=value ...": settings that reach the app's processes only, so that a lever of
// the engine (WEBKIT_DISABLE_COMPOSITING_MODE=1, say) is measured against an unchanged reference.
export const BENCH_APP_ENV = Object.fromEntries(
  (process.env.BENCH_APP_ENV ?? '')
    .split(/\s+/)
    .filter(Boolean)
    .map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]),
);
