// The account feature's public face: the screens the frame routes to, and the terms and the
// enterprise console that Home and the settings open. The session and language stores are not
// the account's: they live in server/ (authStore.ts, languageStore.ts), below every feature.
export { AccountScreen } from './AccountScreen';
export { LogOutDialog } from './LogOutDialog';
export { acceptTerms } from './signin/authApi';
export { LoginScreen } from './signin/LoginScreen';
export { RegisterScreen } from './signin/RegisterScreen';
export { TermsModal } from './signin/TermsModal';
export { openEnterpriseConsole } from './storageGate/console';
export { EnterpriseStorageGate } from './storageGate/EnterpriseStorageGate';
