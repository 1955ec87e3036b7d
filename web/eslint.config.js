// The page's lint: the recommended basics, and the direction of its layers. In src/, imports point
// one way: shell <- lib, ui, server <- features <- app. Inside the middle layer lib is the bottom
// (ui and server may use it, never each other). A feature reaches another feature, and the frame
// reaches a feature, only through that feature's index.ts. No import circles anywhere. The tests'
// shared helpers (testing/) stand outside the layers: they may use any of them, and only tests
// may use them.
//
// What goes where: shell/ is the only door to the native side; lib/ holds helpers that need no
// server (pure rules, the query client, the quit flow, the recording status the frame reads);
// ui/ the UI kit and the alert queue; server/ the API client, its wrappers and the data stores
// that several features share (so the signed-in session and the language, the local recording
// files, the recordings API, the storage destination and the pending-sync and upload stores
// belong there, their pure parts in lib/); each feature folder its screens and its own state;
// app/ the frame that composes and wires them.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

const FEATURES = ['account', 'recording', 'library', 'action-items', 'settings'];
const src = (folder) => `./src/${folder}`;

/**
 * The zones of import-x/no-restricted-paths: files in `target` may not import from `from`. Tests
 * keep to the layers too, and they alone may use the shared test helpers in testing/.
 */
function layerZones({ tests }) {
  const publicFiles = ['./index.ts'];
  const above = (...folders) => folders.map(src);
  const zones = [
    { target: src('shell'), from: above('lib', 'ui', 'server', ...FEATURES, 'app'), message: 'shell/ is the bottom layer.' },
    { target: src('lib'), from: above('ui', 'server', ...FEATURES, 'app'), message: 'lib/ may use only shell/.' },
    { target: src('ui'), from: above('server', ...FEATURES, 'app'), message: 'ui/ may use only lib/ and shell/.' },
    { target: src('server'), from: above('ui', ...FEATURES, 'app'), message: 'server/ may use only lib/ and shell/.' },
  ];
  // The tests' shared helpers (fakes, stand-in servers, harnesses) sit outside the layers and may
  // use any of them, as tests do; nothing but a test uses them.
  if (!tests) zones.push({ target: './src', from: src('testing'), message: 'Only tests use testing/.' });
  for (const feature of FEATURES) {
    zones.push({ target: src(feature), from: src('app'), message: 'A feature never imports the frame (app/).' });
    for (const other of FEATURES) {
      if (other === feature) continue;
      zones.push({
        target: src(feature),
        from: src(other),
        except: publicFiles,
        message: `Use ${other}/ through its index.ts.`,
      });
    }
    zones.push({ target: src('app'), from: src(feature), except: publicFiles, message: `Use ${feature}/ through its index.ts.` });
  }
  return zones;
}

/**
 * What the others may take from account/ (through its index.ts). The session and the language are
 * server/'s, not the account's; the frame routes the account's screens, and the features take only
 * what the frame does not route.
 */
function accountImports(allowed) {
  return [
    'error',
    {
      patterns: [
        {
          regex: '^(\\.{1,2}/)+account(/index(\\.ts)?)?$',
          allowImportNames: allowed,
          message:
            `Take only ${allowed.join(', ')} from account/. The session and the language are ` +
            'server/authStore.ts and server/languageStore.ts; the frame routes the account\'s screens.',
        },
      ],
    },
  ];
}

export default defineConfig(
  { ignores: ['dist/', 'node_modules/', 'public/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { 'import-x': importX, 'react-hooks': reactHooks },
    settings: {
      // The imported modules are TypeScript too: read them with the same parser, so that the
      // circle check follows them.
      'import-x/extensions': ['.ts', '.tsx', '.js'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js', '.json'] })],
    },
    rules: {
      'import-x/no-restricted-paths': ['error', { zones: layerZones({ tests: false }) }],
      'import-x/no-cycle': 'error',
      // As the compiler has it: a leading underscore marks a name that is left out on purpose.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', destructuredArrayIgnorePattern: '^_' },
      ],
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  {
    files: FEATURES.filter((f) => f !== 'account').map((f) => `src/${f}/**/*.{ts,tsx}`),
    rules: { 'no-restricted-imports': accountImports(['TermsModal', 'acceptTerms', 'openEnterpriseConsole', 'LogOutDialog']) },
  },
  {
    files: ['src/app/**/*.{ts,tsx}'],
    rules: { 'no-restricted-imports': accountImports(['AccountScreen', 'EnterpriseStorageGate', 'LoginScreen', 'RegisterScreen']) },
  },
  {
    files: ['src/**/*.test.{ts,tsx}', 'src/testing/**/*.{ts,tsx}'],
    rules: { 'import-x/no-restricted-paths': ['error', { zones: layerZones({ tests: true }) }] },
  },
);
