// Every group of endpoints registers itself here.
export function registerRoutes(router, ctx) {
  router.add('GET', '/api/health', () => ({ body: { data: { ok: true, server: 'local stand-in' } } }));
  void ctx;
}
