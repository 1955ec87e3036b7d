// The FAQ's entries, in the order shown. In the answers, **text** marks a phrase shown bold.

export interface FaqEntry {
  question: string;
  /** Paragraphs; **phrase** is emphasised. */
  answer: string[];
}

export const FAQ_ENTRIES: FaqEntry[] = [
  {
    question: 'Does it work without internet?',
    answer: [
      'Yes. VevurIviru records, transcribes and lets you open your recordings on this device **without an internet connection**.',
      'When you are back online, you can sync and share your recordings, or enhance them with **AI summaries and insights**.',
    ],
  },
  {
    question: 'Does everyone in the meeting need the app?',
    answer: [
      'No. Only **one person** needs to record: the whole meeting is captured with every participant in it.',
      'Afterwards you can share the transcript and summary to **keep everyone aligned**, without anyone else installing or using the app.',
    ],
  },
  {
    question: 'Who owns the recordings?',
    answer: [
      '**You** own every recording and all the data you create in VevurIviru, and it stays under your control, whether kept on this device or shared.',
      'We do **not claim any rights** over your content.',
    ],
  },
  {
    question: 'How does language support work?',
    answer: [
      'VevurIviru supports **English plus one selected non-English** language at a time. For example, if you select Spanish, the app can process conversations that contain both Spanish and English. Currently, recordings can include up to two languages and do not support three or more languages in the same conversation.',
    ],
  },
  {
    question: 'Can we use it without AI?',
    answer: [
      'Yes. Recording and transcripts work **without AI**: no AI feature has to be turned on.',
      'You can turn on AI at any time for deeper insights such as **summaries or action items**, without changing the recordings you already have.',
    ],
  },
];

export type Run = { text: string; bold: boolean };

/** A paragraph's text cut into plain and emphasised runs (an unmatched ** stays as written). */
export function emphasisRuns(paragraph: string): Run[] {
  const parts = paragraph.split('**');
  if (parts.length % 2 === 0) return [{ text: paragraph, bold: false }];
  return parts.map((text, i) => ({ text, bold: i % 2 === 1 })).filter((r) => r.text !== '');
}
