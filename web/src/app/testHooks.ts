// In test builds only (the native side says so at start), the end-to-end suite reaches the shell
// module through one global, since WebDriver scripts cannot import the page's modules.
import * as shell from '../shell';

declare global {
  interface Window {
    __TEST_SHELL__?: typeof shell;
  }
}

export function installTestHooks(): void {
  if (!shell.pageConfig().testHooks) return;
  window.__TEST_SHELL__ = shell;
}
