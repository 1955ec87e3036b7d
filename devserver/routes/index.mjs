// Every group of endpoints registers itself here.
import { registerAccountRoutes } from './account.mjs';
import { registerActionItemRoutes } from './actionItems.mjs';
import { registerAssistantRoutes } from './assistant.mjs';
import { registerContactRoutes } from './contact.mjs';
import { registerImportRoutes } from './imports.mjs';
import { registerJobRoutes } from './jobs.mjs';
import { registerLibraryRoutes } from './library.mjs';
import { registerRecordingRoutes } from './recording.mjs';
import { registerSeedRoutes } from './seed.mjs';
import { registerSharingRoutes } from './sharing.mjs';
import { registerSiteRoutes } from './site.mjs';
import { registerStorageRoutes } from './storage.mjs';

export function registerRoutes(router, ctx, options = {}) {
  router.add('GET', '/api/health', () => ({ body: { data: { ok: true, server: 'local stand-in' } } }));
  registerAccountRoutes(router, ctx, options);
  registerSiteRoutes(router, ctx);
  registerRecordingRoutes(router, ctx);
  registerLibraryRoutes(router, ctx, options);
  registerStorageRoutes(router, ctx, options);
  registerAssistantRoutes(router, ctx);
  registerContactRoutes(router, ctx);
  registerJobRoutes(router, ctx);
  registerSharingRoutes(router, ctx, options);
  registerActionItemRoutes(router, ctx);
  registerSeedRoutes(router, ctx);
  registerImportRoutes(router, ctx);
}
