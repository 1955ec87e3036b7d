// Home's tiles under the first card: the month's meetings (opening the history) and minutes, and
// the way to the action items with how many are pending.
import { Calendar, CheckSquare, ChevronRight, Clock } from 'react-feather';
import { useNavigate } from 'react-router';

import { actionItemsSubtitle } from './homeText';

interface HomeTilesProps {
  monthly: string;
  minutes: number;
  pendingCount: number | null;
}

export function HomeTiles({ monthly, minutes, pendingCount }: HomeTilesProps) {
  const navigate = useNavigate();
  return (
    <>
      <div className="grid grid-cols-2 gap-4">
        <button type="button" data-testid="month-tile" className="flex flex-col gap-1 rounded-2xl bg-app-card p-4 text-left hover:bg-app-hover" onClick={() => navigate('/history')}>
          <span className="flex items-center gap-2 text-sm text-app-text-secondary">
            <Calendar size={16} /> This Month <ChevronRight size={14} />
          </span>
          <span className="text-3xl font-bold" data-testid="monthly-count">{monthly}</span>
          <span className="text-sm text-app-text-secondary">meetings recorded this month</span>
        </button>
        <div className="flex flex-col gap-1 rounded-2xl bg-app-card p-4">
          <span className="flex items-center gap-2 text-sm text-app-text-secondary">
            <Clock size={16} /> Total Time this month
          </span>
          <span className="text-3xl font-bold" data-testid="monthly-minutes">{minutes}</span>
          <span className="text-sm text-app-text-secondary">minutes used this month</span>
        </div>
      </div>

      <button type="button" className="flex items-center gap-3 rounded-2xl bg-app-card p-4 text-left hover:bg-app-hover" onClick={() => navigate('/action-items')}>
        <CheckSquare size={22} className="text-app-primary" />
        <span className="flex flex-col">
          <span className="flex items-center gap-2 font-semibold">
            View Action Items
            <span className="rounded bg-[#FF6B6B] px-1 text-[9px] font-bold text-white">NEW</span>
          </span>
          <span className="text-sm text-app-text-secondary" data-testid="action-items-subtitle">{actionItemsSubtitle(pendingCount)}</span>
        </span>
      </button>
    </>
  );
}
