import { describe, expect, it } from 'vitest';

import {
  actionItemsNoneFound,
  canGenerateActionItems,
  canGenerateSummary,
  cleanActionItems,
  cleanSummary,
  contentActionItems,
} from './cleanRules';

describe('cleanSummary', () => {
  it.each([
    ['  Team agreed on Q3 goals.  ', 'Team agreed on Q3 goals.'],
    ['\n# Summary\n- item\n', '# Summary\n- item'],
    ['No summary', 'No summary'],
    ['No summary was generated', 'No summary was generated'],
    ['Nothing found', 'Nothing found'],
    ['None of these were agreed', 'None of these were agreed'],
    ['# Summary', '# Summary'],
  ])('%j passes as %j', (input, expected) => {
    expect(cleanSummary(input)).toBe(expected);
  });

  it.each([
    'No summary found.',
    'NO CONTENT AVAILABLE',
    'No action item generated yet',
    'no  action   items   found',
    'No summary found for this meeting',
    'No summary available for this recording.',
    'N/A', 'n/a.', 'NA', 'None.', 'NULL', 'undefined', '-', '--', '---.',
    '----', '- - -',
    '#', '**', '***', '| --- | --- |', ':.', '```', '...', '\n\n\n', '', '   ',
  ])('%j is no summary', (input) => {
    expect(cleanSummary(input)).toBeNull();
  });

  it.each([[42], [{ summary: 'x' }], [null], [undefined]])('%j (not text) is no summary', (input) => {
    expect(cleanSummary(input)).toBeNull();
  });
});

describe('cleanActionItems', () => {
  it('keeps the non-blank texts, in order and untrimmed', () => {
    expect(cleanActionItems(['', '   ', 'Send the deck', 42])).toEqual(['Send the deck']);
    expect(cleanActionItems([' a ', 'b'])).toEqual([' a ', 'b']);
  });

  it.each([[['  ', '\n']], ['Send the deck'], [null], [undefined], [[]]])('%j gives null', (input) => {
    expect(cleanActionItems(input)).toBeNull();
  });

  it('the content reading never gives null', () => {
    expect(contentActionItems('not a list')).toEqual([]);
    expect(contentActionItems([' ', 7, 'x'])).toEqual(['x']);
  });
});

describe('regenerate decisions', () => {
  it.each([
    // summary, items, busy -> noneFound, canSummary, canItems
    ['Agreed.', [], false, true, false, false],
    [null, [], false, false, true, true],
    ['N/A', ['  '], false, false, true, true],
    ['Agreed.', ['Send it'], false, false, false, false],
    [null, [], true, false, false, false],
  ])('summary %j, items %j, busy %j', (summary, actionItems, isBusy, noneFound, canSummary, canItems) => {
    const found = actionItemsNoneFound({ actionItems, summary });
    expect(found).toBe(noneFound);
    expect(canGenerateSummary({ isBusy, summary })).toBe(canSummary);
    expect(canGenerateActionItems({ isBusy, noneFound: found, actionItems })).toBe(canItems);
  });
});
