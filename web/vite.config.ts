import { readFileSync } from 'node:fs';

import tailwindcss from '@tailwindcss/vite';
import { defineConfig, type Plugin } from 'vitest/config';

// The start screen in index.html carries the logo inline: a picture that had to be fetched would
// only be drawn after the page's script has run.
const startScreenLogo: Plugin = {
  name: 'start-screen-logo',
  transformIndexHtml: (html) =>
    html.replace('<!-- start-screen-logo -->', readFileSync(new URL('./src/assets/logo.svg', import.meta.url), 'utf8').trim()),
};

export default defineConfig({
  plugins: [tailwindcss(), startScreenLogo],
  // The built page is served from the app's own origin inside the executable.
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'safari16',
    // No inline assets: every file is served from the embedded table.
    assetsInlineLimit: 0,
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    setupFiles: ['./vitest.setup.ts'],
    // A bound against a hang (see vitest.setup.ts), far above what any test takes on an idle machine.
    testTimeout: 30_000,
  },
});
