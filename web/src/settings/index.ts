// The settings feature's public face: the settings hub, the about and help screens and the contact
// form. The frame routes to these; nothing else of the feature is used from outside.
export { AboutScreen } from './AboutScreen';
export { FaqScreen } from './help/FaqScreen';
export { PrivacyPolicyScreen, TermsScreen } from './help/legalScreens';
export { ContactUsScreen } from './contact/ContactUsScreen';
export { SettingsScreen } from './SettingsScreen';
