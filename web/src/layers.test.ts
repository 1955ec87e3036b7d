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
    ['a feature reaching past another one\'s index', 'src/recording/across.ts', use('../account/signin/authApi', 'acceptTerms')],
    ['the frame reaching past a feature\'s index', 'src/app/across.ts', use('../recording/session/controller', 'RecordingController')],
    ['a test reaching past a feature\'s index', 'src/app/across.test.ts', use('../recording/session/recorder', 'recordingController')],
    ['a product file using the tests\' helpers', 'src/recording/fake.ts', use('../testing/memoryVault', 'memoryVault')],
  ])('%s fails', async (_what, file, code) => {
    expect(await findings(file, code)).toEqual([expect.stringMatching(/^import-x\/no-restricted-paths: /)]);
  });

  it.each([
    ['a feature taking the session from account/', 'src/library/state.ts', use('../account', 'useAuthStore')],
    ['a feature taking the language from account/', 'src/recording/state.test.ts', use('../account/index', 'useLanguageStore')],
    ['a feature taking a screen the frame routes', 'src/settings/storage/screen.tsx', use('../../account', 'LoginScreen')],
    ['the frame taking the session from account/', 'src/app/state.ts', use('../account', 'sessionGeneration')],
    ['all of account/ at once', 'src/library/all.ts', 'import * as account from \'../account\';\nexport const used = account;\n'],
  ])('%s fails', async (_what, file, code) => {
    expect(await findings(file, code)).toEqual([expect.stringMatching(/^no-restricted-imports: /)]);
  });

  it('an import circle fails', async () => {
    // authStore.ts reads the user's record through apiClient.ts: apiClient.ts importing
    // authStore.ts back closes a circle.
    expect(await findings('src/server/apiClient.ts', use('./authStore', 'sessionToken'))).toEqual([
      expect.stringMatching(/^import-x\/no-cycle: /),
    ]);
  });

  it.each([
    ['a feature using the layers below and another feature\'s index', 'src/recording/fine.ts',
      use('../server/languageStore', 'useLanguageStore') + use('../server/errors', 'errorMessage').replace('used', 'used2') + use('../ui/alerts', 'pushAlert').replace('used', 'used3') + use('../library', 'HistoryScreen').replace('used', 'used4')],
    ['a feature taking what the frame does not route from account/', 'src/library/fine.ts', use('../account', 'TermsModal')],
    ['the frame taking a screen from account/', 'src/app/fine.ts', use('../account', 'LoginScreen') + use('../recording', 'recordingController').replace('used', 'used2')],
    ['a test using the tests\' helpers', 'src/app/fine.test.ts', use('../testing/memoryVault', 'memoryVault')],
    ['the tests\' helpers using each other and a feature\'s inside', 'src/testing/fine.ts',
      use('./memoryVault', 'memoryVault') + use('../recording/session/recorder', 'recordingController').replace('used', 'used2')],
    ['the server client using a helper', 'src/server/fine.ts', use('../lib/tokenClaims', 'decodeTokenClaims')],
  ])('%s passes', async (_what, file, code) => {
    expect(await findings(file, code)).toEqual([]);
  });
});
