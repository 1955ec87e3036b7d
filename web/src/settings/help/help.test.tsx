import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { MemoryRouter } from 'react-router';

import { emphasisRuns, FAQ_ENTRIES } from './faqContent';
import { FaqScreen } from './FaqScreen';
import { PRIVACY_SECTIONS, sectionTitle, TERMS_SECTIONS } from './legalContent';

afterEach(cleanup);

describe('legal documents', () => {
  it.each([
    ['1', 'Introduction', '1. Introduction'],
    ['2.1', 'Account Information', '2.1 Account Information'],
    ['10', 'Changes to This Policy', '10. Changes to This Policy'],
  ])('section %s is titled with a full stop after whole numbers only', (number, name, title) => {
    expect(sectionTitle({ number, name })).toBe(title);
  });

  it.each([
    ['privacy', PRIVACY_SECTIONS, 15, 'this Privacy Policy'],
    ['terms', TERMS_SECTIONS, 10, 'these Terms'],
  ])('the %s end with the company and the inquiry line on lines of their own', (_, sections, count, subject) => {
    expect(sections).toHaveLength(count);
    const last = sections[sections.length - 1];
    expect(last.name).toBe('Contact Information');
    const lines = last.body.split('\n');
    expect(lines).toHaveLength(2);
    expect(lines[0]).toBe('Tessoluma Technologies Private Limited');
    expect(lines[1]).toContain(subject);
  });
});

describe('FAQ', () => {
  it('cuts emphasis into runs, and leaves an unmatched mark as written', () => {
    expect(emphasisRuns('Only **one person** needs it.')).toEqual([
      { text: 'Only ', bold: false },
      { text: 'one person', bold: true },
      { text: ' needs it.', bold: false },
    ]);
    expect(emphasisRuns('a ** b')).toEqual([{ text: 'a ** b', bold: false }]);
  });

  it('opens one entry at a time, closes the open one on a second press, and shows its phrases bold', () => {
    render(
      <MemoryRouter>
        <FaqScreen />
      </MemoryRouter>,
    );
    const questions = FAQ_ENTRIES.map((e) => screen.getByRole('button', { name: e.question }));
    expect(screen.queryAllByTestId('faq-answer')).toHaveLength(0);

    fireEvent.click(questions[0]);
    fireEvent.click(questions[3]);
    const answers = screen.getAllByTestId('faq-answer');
    expect(answers).toHaveLength(1);
    expect(questions[0].getAttribute('aria-expanded')).toBe('false');
    expect(answers[0].textContent).toBe(
      'VevurIviru supports English plus one selected non-English language at a time. For example, if you select Spanish, the app can process conversations that contain both Spanish and English. Currently, recordings can include up to two languages and do not support three or more languages in the same conversation.',
    );
    expect([...answers[0].querySelectorAll('strong')].map((b) => b.textContent)).toEqual(['English plus one selected non-English']);

    fireEvent.click(questions[3]);
    expect(screen.queryAllByTestId('faq-answer')).toHaveLength(0);
  });
});
