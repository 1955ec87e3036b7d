import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { formatStamp, parseLocalYmd, type DueDateFilter } from './dates';
import { DueDateFilterDialog } from './DueDateFilterDialog';
import { ActionItemRow } from './RecordingGroupCard';

afterEach(cleanup);

describe('ActionItemRow', () => {
  it('shows completion in Complete and the reopening elsewhere; the due line is bold only in Overdue', () => {
    const at = '2025-03-07T09:05:00';
    const stamp = formatStamp(new Date(at));
    const cases = [
      { bucket: 'completed', item: { completed_at: at, completed_late: true, reopened_at: at }, line: `Completed ${stamp} · late`, absent: 'Reopened' },
      { bucket: 'completed', item: { completed_at: 'never' }, line: 'Completed —', absent: 'late' },
      { bucket: 'pending', item: { reopened_at: at, reopened_by_email: 'ann@x.org', completed_at: at }, line: `Reopened ${stamp} by ann@x.org`, absent: 'Completed' },
      { bucket: 'overdue', item: { reopened_at: 'x' }, line: 'Reopened —', absent: ' by ' },
    ] as const;
    for (const c of cases) {
      render(<ActionItemRow item={{ id: 1, action_item_text: '**Ship** it', ...c.item }} bucket={c.bucket} selected={false} disabled={false} onToggle={() => {}} />);
      const row = screen.getByTestId('action-item-row');
      expect(row.textContent).toContain(c.line);
      expect(row.textContent).not.toContain(c.absent);
      expect(screen.getByText('Ship').tagName).toBe('STRONG');
      expect(screen.getByText('No specific deadline').className.includes('font-bold')).toBe(c.bucket === 'overdue');
      cleanup();
    }
  });
});

describe('DueDateFilterDialog', () => {
  function open(value: DueDateFilter) {
    const props = { onClose: vi.fn(), onApply: vi.fn(), onClear: vi.fn() };
    render(<DueDateFilterDialog bucket="completed" organizationCreatedAt="2024-02-01" value={value} {...props} />);
    return props;
  }
  const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;

  it('edits a copy: a start after the end drops the end; the marked chip again empties it; Apply hands it back', () => {
    const start = parseLocalYmd('2025-03-01')!;
    const props = open({ quick: 'custom', startDate: start, endDate: parseLocalYmd('2025-03-03') });
    expect(screen.getByRole('dialog', { name: 'Filter · Complete' })).toBeTruthy();
    expect([field('Start Date').min, field('Start Date').max, field('End Date').min]).toEqual(['2024-02-01', '2025-03-03', '2025-03-01']);
    fireEvent.change(field('Start Date'), { target: { value: '2025-03-05' } });
    expect([field('Start Date').value, field('End Date').value]).toEqual(['2025-03-05', '']);
    fireEvent.click(screen.getByRole('button', { name: 'Custom', pressed: true }));
    expect(screen.queryByLabelText('Start Date')).toBeNull();
    expect((screen.getByRole('button', { name: 'Clear' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Custom' }));
    fireEvent.change(field('End Date'), { target: { value: '2025-03-09' } });
    fireEvent.click(screen.getByRole('button', { name: 'Apply Filter' }));
    expect(props.onApply).toHaveBeenCalledWith({ quick: 'custom', startDate: null, endDate: parseLocalYmd('2025-03-09') });
    expect(props.onClose).toHaveBeenCalled();
  });

  it('a press on the backdrop closes without a change; Clear empties the filter', () => {
    const props = open({ quick: 'today', startDate: null, endDate: null });
    fireEvent.click(screen.getByRole('dialog'));
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId('filter-backdrop'));
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(props.onApply).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(props.onClear).toHaveBeenCalledTimes(1);
  });
});
