// The account feature's public face: the session and language stores, and the screens the frame
// routes to. Other features and the frame use the account only through this file.
export { AccountScreen } from './AccountScreen';
export { fetchUserData, sessionGeneration, useAuthStore } from './authStore';
export { useLanguageStore } from './languageStore';
export { LogOutDialog } from './LogOutDialog';
export { acceptTerms } from './signin/authApi';
export { LoginScreen } from './signin/LoginScreen';
export { RegisterScreen } from './signin/RegisterScreen';
export { TermsModal } from './signin/TermsModal';
export { openEnterpriseConsole } from './storageGate/console';
export { EnterpriseStorageGate } from './storageGate/EnterpriseStorageGate';
