// @vitest-environment node
// The lint that keeps the page's layers pointing one way, run on small pieces of code placed in
// the tree: upward imports, a feature's inside reached from outside, and an import circle fail;
// the ways the layers are meant to be used pass.
import { ESLint } from 'eslint';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const eslint = new ESLint({ cwd: webRoot });

async function findings(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: path.join(webRoot, file) });
  return result.messages.map((m) => `${m.ruleId}: ${m.message}`);
}

const use = (spec: string, name: string) => `import { ${name} } from '${spec}';\nexport const used = ${name};\n`;

describe('page layers', { timeout: 30_000 }, () => {
  it.each([
    ['the server client importing a feature', 'src/server/upward.ts', use('../account', 'useAuthStore')],
    ['the server client importing the UI kit', 'src/server/upward.ts', use('../ui/alerts', 'pushAlert')],
    ['a helper importing the server client', 'src/lib/upward.ts', use('../server/apiClient', 'apiClient')],
    ['the UI kit importing the frame', 'src/ui/upward.ts', use('../app/startup', 'runStartup')],
    ['the shell importing a helper', 'src/shell/upward.ts', use('../lib/queryClient', 'queryClient')],
    ['a feature importing the frame', 'src/recording/upward.ts', use('../app/startup', 'runStartup')],
    ['a feature reaching past another one\'s index', 'src/recording/across.ts', use('../account/authStore', 'useAuthStore')],
    ['the frame reaching past a feature\'s index', 'src/app/across.ts', use('../recording/controller', 'RecordingController')],
    ['a test reaching past a feature\'s index', 'src/app/across.test.ts', use('../recording/recorder', 'recordingController')],
  ])('%s fails', async (_what, file, code) => {
    expect(await findings(file, code)).toEqual([expect.stringMatching(/^import-x\/no-restricted-paths: /)]);
  });

  it('an import circle fails', async () => {
    // apiClient.ts imports session.ts: session.ts importing apiClient.ts back closes a circle.
    expect(await findings('src/server/session.ts', use('./apiClient', 'apiClient'))).toEqual([
      expect.stringMatching(/^import-x\/no-cycle: /),
    ]);
  });

  it.each([
    ['a feature using the layers below and another feature\'s index', 'src/recording/fine.ts',
      use('../account', 'useLanguageStore') + use('../server/errors', 'errorMessage').replace('used', 'used2') + use('../ui/alerts', 'pushAlert').replace('used', 'used3')],
    ['the frame using a feature\'s index', 'src/app/fine.ts', use('../recording', 'recordingController')],
    ['a test using a feature\'s test support', 'src/app/fine.test.ts', use('../account/testSupport', 'memoryVault')],
    ['the server client using a helper', 'src/server/fine.ts', use('../lib/tokenClaims', 'decodeTokenClaims')],
  ])('%s passes', async (_what, file, code) => {
    expect(await findings(file, code)).toEqual([]);
  });
});
