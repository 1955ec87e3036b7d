// The progress banner of a running refine.
import { Spinner } from '../../ui/Spinner';
import { refineStageLabel, type RefineStage } from './refineRules';

export function RefineBanner({ stage, progress }: { stage: RefineStage; progress: number }) {
  return (
    <div role="status" data-testid="refine-banner" className="flex items-center gap-3 rounded-xl border border-[#FECACA] bg-[#FFF1F2] p-3">
      <Spinner size={16} />
      <span data-testid="refine-stage" className="flex-1 font-bold text-[#EF4444]">{refineStageLabel(stage)}</span>
      <span className="text-[13px] text-[#EF4444]">{progress}%</span>
    </div>
  );
}
