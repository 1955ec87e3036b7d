import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { boldSegments, MarkdownLiteText, stripMarkdown } from './markdown';
import { menuOpensAbove, RecordingRowMenu } from './RecordingRowMenu';
import { RenameSpeakersDialog } from './RenameSpeakersDialog';
import { SourceBadge } from './SourceBadge';

afterEach(cleanup);

describe('text', () => {
  it.each([
    ['a **b** c', [['a ', false], ['b', true], [' c', false]]],
    ['****', [['****', false]]],
    ['**a*b**', [['**a*b**', false]]],
    ['**x** and **y**', [['x', true], [' and ', false], ['y', true]]],
  ])('boldSegments(%s)', (line, pieces) => {
    expect(boldSegments(line).map((p) => [p.text, p.bold])).toEqual(pieces);
  });

  it.each([
    ['## **Key** _points_', 'Key points'],
    ['snake_case', 'snakecase'],
    ['> `code` ~x~', 'code x'],
  ])('stripMarkdown(%s) = %s', (text, out) => expect(stripMarkdown(text)).toBe(out));

  it('MarkdownLiteText: headings, bullets and plain lines; markup shows as text', () => {
    const { container } = render(
      <MarkdownLiteText text={'# Title\n#### Note\n-item\n* item\n\n### Sub\n<img src=x onerror=alert(1)>'} className="box" />,
    );
    const paragraphs = [...container.querySelectorAll('p')].map((p) => p.textContent);
    expect(paragraphs).toEqual(['Title', '#### Note', '-item', '• item', 'Sub', '<img src=x onerror=alert(1)>']);
    expect(container.querySelector('[data-kind="heading"]')!.className).toMatch(/uppercase.*text-\[#FF6B6B\]/);
    expect(container.querySelector('img')).toBeNull();
    expect(container.firstElementChild!.className).toBe('box');
  });
});

describe('row menu', () => {
  it.each([
    ['fits below', { top: 100, bottom: 130 }, 200, { top: 0, bottom: 400 }, false],
    ['room only above', { top: 300, bottom: 330 }, 200, { top: 0, bottom: 400 }, true],
    ['fits neither way', { top: 50, bottom: 80 }, 200, { top: 0, bottom: 150 }, false],
    ['exactly fits below', { top: 100, bottom: 130 }, 66, { top: 0, bottom: 200 }, false],
  ])('%s', (_name, button, height, clip, above) => expect(menuOpensAbove(button, height, clip)).toBe(above));

  it('lists the sections, hands over the chosen one and never reaches the row below', () => {
    const onOpenSection = vi.fn();
    const onRow = vi.fn();
    render(
      <div onClick={onRow}>
        <RecordingRowMenu onOpenSection={onOpenSection} onDelete={() => {}} />
      </div>,
    );
    fireEvent.click(screen.getByTitle('More'));
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['Summary', 'Action Items', 'Speakers', 'Transcript', 'Ask Dravi', 'Delete']);
    fireEvent.click(screen.getByText('Speakers'));
    expect(onOpenSection).toHaveBeenCalledWith('speakers');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(onRow).not.toHaveBeenCalled();
  });
});

describe('speaker editor', () => {
  it('Save stays off until a name changes and sends only changed names, blanks kept', () => {
    const onSave = vi.fn();
    render(<RenameSpeakersDialog speakers={['Speaker 1', 'Speaker 2']} saving={false} onCancel={() => {}} onSave={onSave} />);
    const save = screen.getByText('Save') as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Name for Speaker 2'), { target: { value: ' Speaker 2 ' } });
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Name for Speaker 1'), { target: { value: ' Ann ' } });
    fireEvent.click(save);
    expect(onSave).toHaveBeenCalledWith({ 'Speaker 1': ' Ann ' });
  });

  it('says so when there are no labels', () => {
    render(<RenameSpeakersDialog speakers={[]} saving onCancel={() => {}} onSave={() => {}} />);
    expect(screen.getByText('This transcript has no speaker labels.')).toBeTruthy();
    expect((screen.getByText('Saving…') as HTMLButtonElement).disabled).toBe(true);
  });
});

it('SourceBadge names the family and, in its tooltip, the device', () => {
  render(<SourceBadge source="telephony" platform="ios" />);
  expect(screen.getByText('Phone call')).toBeTruthy();
  expect(screen.getByTestId('source-badge').title).toBe('Recorded on iOS');
});
