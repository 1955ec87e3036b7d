// The storage section's header: pressing it (or Enter or Space on it) folds the section open or
// shut; in the organisation view an info mark beside the title opens a note about the storage.
import { ChevronDown, ChevronUp, Database, Info } from 'react-feather';

interface StorageHeaderProps {
  title: string;
  subtitle: string;
  open: boolean;
  organization: boolean;
  onToggle: () => void;
  onInfo: () => void;
}

export function StorageHeader({ title, subtitle, open, organization, onToggle, onInfo }: StorageHeaderProps) {
  return (
    <div
      role="button"
      tabIndex={0}
      aria-expanded={open}
      aria-label={title}
      onClick={onToggle}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          onToggle();
        }
      }}
      className="flex w-full cursor-pointer items-center gap-3 p-4 text-left"
    >
      <span className="flex h-11 w-11 shrink-0 items-center justify-center rounded-xl" style={{ background: '#FFF0F0' }}>
        <Database size={22} color="#FF6B6B" />
      </span>
      <span className="flex flex-1 flex-col">
        <span className="flex items-center gap-1">
          <span className="text-lg font-semibold text-app-text">{title}</span>
          {organization && (
            <button
              type="button"
              aria-label="About organization storage"
              onClick={(e) => {
                e.stopPropagation();
                onInfo();
              }}
              className="flex items-center"
            >
              <Info size={16} color="#4e565f" />
            </button>
          )}
        </span>
        <span data-testid="storage-subtitle" className="text-xs text-app-text-secondary">
          {subtitle}
        </span>
      </span>
      {open ? <ChevronUp size={20} className="text-app-text-muted" /> : <ChevronDown size={20} className="text-app-text-muted" />}
    </div>
  );
}
