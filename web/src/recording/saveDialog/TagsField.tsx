// The save dialog's tags: the chips to toggle (the suggested ones and those added) and the field
// that adds a tag of the user's own.
import { isTagSelected, tagChips } from './tags';

interface TagsFieldProps {
  tags: string[];
  custom: string;
  onToggle: (tag: string) => void;
  onCustomChange: (text: string) => void;
  onAdd: () => void;
}

export function TagsField({ tags, custom, onToggle, onCustomChange, onAdd }: TagsFieldProps) {
  return (
    <div className="flex flex-col gap-2">
      <span className="text-[13px] font-semibold">Tags (optional)</span>
      <div className="flex flex-wrap gap-2">
        {tagChips(tags).map((tag) => {
          const on = isTagSelected(tags, tag);
          return (
            <button
              key={tag}
              type="button"
              aria-pressed={on}
              className={'rounded-full border px-3 py-1 text-[12px] ' + (on ? 'border-green-600 bg-green-50 text-green-700' : 'border-app-border')}
              onClick={() => onToggle(tag)}
            >
              {on ? '✓' : '+'} {tag}
            </button>
          );
        })}
      </div>
      <div className="flex gap-2">
        <input
          value={custom}
          placeholder="Add custom tag..."
          className="flex-1 rounded-lg border border-app-border px-3 py-1 text-[13px]"
          onChange={(e) => onCustomChange(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && onAdd()}
        />
        <button type="button" className="rounded-lg border border-app-border px-3 text-[13px]" onClick={onAdd}>
          Add
        </button>
      </div>
    </div>
  );
}
