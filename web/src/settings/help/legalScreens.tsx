import { LegalDocument } from './LegalDocument';
import { PRIVACY_SECTIONS, TERMS_SECTIONS } from './legalContent';

export function PrivacyPolicyScreen() {
  return <LegalDocument title="Privacy Policy" sections={PRIVACY_SECTIONS} />;
}

export function TermsScreen() {
  return <LegalDocument title="Terms of Service" sections={TERMS_SECTIONS} />;
}
