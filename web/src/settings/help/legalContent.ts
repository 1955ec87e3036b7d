// The privacy policy and the terms of service, as fixed content of the page.

export interface LegalSection {
  /** "1", "2.1", …: a whole number is shown with a full stop after it, a sub-number without. */
  number: string;
  name: string;
  /** Plain text; its line breaks are shown. */
  body: string;
}

export function sectionTitle({ number, name }: Pick<LegalSection, 'number' | 'name'>): string {
  return /^\d+$/.test(number) ? `${number}. ${name}` : `${number} ${name}`;
}

const COMPANY = 'Tessoluma Technologies Private Limited';

export const PRIVACY_SECTIONS: LegalSection[] = [
  {
    number: '1',
    name: 'Introduction',
    body:
      `VevurIviru ("App", "Service", "we", "our", "us") is an application developed and operated by ${COMPANY}. ` +
      'This Privacy Policy explains how we collect, use, store and protect your information when you use the Service. ' +
      'By using the Service, you agree to this Privacy Policy.',
  },
  {
    number: '2',
    name: 'Information We Collect',
    body: 'We collect only the limited information that we need to provide the Service.',
  },
  {
    number: '2.1',
    name: 'Account Information',
    body: 'You register with your e-mail address and sign in with a one-time password sent to it. We do not collect or store passwords.',
  },
  {
    number: '2.2',
    name: 'Audio Recordings',
    body:
      'Your recordings stay on your device or in your personal cloud storage, such as OneDrive or Google Drive. ' +
      'They are not stored permanently on our servers, except where temporary processing requires it.',
  },
  {
    number: '2.3',
    name: 'Transcription and AI Processing',
    body:
      'When you use your own AI key, your audio may be processed by third-party AI providers to produce transcripts, summaries, action items and chat answers. ' +
      'Your data is not used to train AI models.',
  },
  {
    number: '2.4',
    name: 'Ask Dravi Feature',
    body:
      'Ask Dravi processes the content of your transcripts with the AI key you provide. ' +
      'Chat content is kept only when you choose to save it.',
  },
  {
    number: '3',
    name: 'Data Storage',
    body:
      'Your recordings and transcripts are stored on your device or in cloud storage that you control. ' +
      "Storage with a cloud provider is governed by that provider's own privacy policy.",
  },
  {
    number: '4',
    name: 'Data Retention',
    body:
      'We keep the e-mail address of your account on record while your account is active. ' +
      'You can delete your content at any time. When you delete your account, its data is removed within a reasonable time.',
  },
  {
    number: '5',
    name: 'Data Sharing',
    body:
      'We never sell or rent your personal data. ' +
      'It is shared with third-party AI providers only when you start processing with your own key, or when the law requires it.',
  },
  {
    number: '6',
    name: 'Security',
    body:
      'We use reasonable administrative and technical safeguards, including secure authentication and encrypted communications. ' +
      'No method of transmission or storage is completely secure, so we cannot guarantee absolute security.',
  },
  {
    number: '7',
    name: 'User Rights',
    body:
      'Depending on where you live, you may have the right to access, correct or delete your personal information. ' +
      'You can make such a request through our official support contact.',
  },
  {
    number: '8',
    name: "Children's Privacy",
    body: 'The Service is not intended for anyone under the age of 18. We do not knowingly collect information from minors.',
  },
  {
    number: '9',
    name: 'International Use',
    body: 'The Service is used around the world. By using it, you consent to your information being processed across borders where needed.',
  },
  {
    number: '10',
    name: 'Changes to This Policy',
    body: 'We may update this Privacy Policy from time to time. Continuing to use the Service after a change means that you accept it.',
  },
  {
    number: '11',
    name: 'Contact Information',
    body: `${COMPANY}\nFor questions about this Privacy Policy, please contact us through our official website or support channels.`,
  },
];

export const TERMS_SECTIONS: LegalSection[] = [
  {
    number: '1',
    name: 'Acceptance of Terms',
    body: 'By using VevurIviru, you agree to be bound by these Terms of Service. If you do not agree, you must stop using the Service.',
  },
  {
    number: '2',
    name: 'Description of Service',
    body:
      'VevurIviru offers voice recording, AI transcription, meeting summaries, action-item extraction and contextual AI chat. ' +
      'The AI features use your own AI keys from third-party providers.',
  },
  {
    number: '3',
    name: 'User Responsibilities',
    body:
      'You must obey the laws that apply to recording conversations, including obtaining consent where required. ' +
      'You are responsible for keeping your AI keys safe and for using the Service lawfully.',
  },
  {
    number: '4',
    name: 'Ownership and Intellectual Property',
    body:
      'You own your recordings, transcripts and the content generated from them. ' +
      `The software, branding and design of VevurIviru belong to ${COMPANY}.`,
  },
  {
    number: '5',
    name: 'AI Disclaimer',
    body:
      'AI-generated output may be inaccurate or incomplete. It is not legal, financial or medical advice. ' +
      'You are responsible for any decision you make based on it.',
  },
  {
    number: '6',
    name: 'Limitation of Liability',
    body:
      'To the fullest extent permitted by law, we are not liable for indirect, incidental or consequential damages, ' +
      'including loss of data or inaccuracies in AI output.',
  },
  {
    number: '7',
    name: 'Termination',
    body: 'We may suspend or end your access if you violate these Terms. You may stop using the Service at any time.',
  },
  {
    number: '8',
    name: 'Governing Law',
    body: 'These Terms are governed by the laws of India and the applicable laws of the United States, depending on your jurisdiction.',
  },
  {
    number: '9',
    name: 'Modifications',
    body: 'We may revise these Terms from time to time. Continuing to use the Service after a change means that you accept it.',
  },
  {
    number: '10',
    name: 'Contact Information',
    body: `${COMPANY}\nFor questions about these Terms, please contact us through our official website or support channels.`,
  },
];
