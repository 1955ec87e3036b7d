// The three-dot menu of a history row. It opens above its button only when it would not fit below
// within the nearest clipping ancestor but does fit above.
import { useLayoutEffect, useEffect, useRef, useState } from 'react';
import { CheckSquare, FileText, MessageCircle, MessageSquare, MoreVertical, Trash2, Users } from 'react-feather';

export type RecordingSection = 'summary' | 'actions' | 'speakers' | 'transcript' | 'ask-dravi';

export const SECTION_ITEMS: Array<{ section: RecordingSection; label: string; Icon: typeof FileText }> = [
  { section: 'summary', label: 'Summary', Icon: FileText },
  { section: 'actions', label: 'Action Items', Icon: CheckSquare },
  { section: 'speakers', label: 'Speakers', Icon: Users },
  { section: 'transcript', label: 'Transcript', Icon: MessageSquare },
  { section: 'ask-dravi', label: 'Ask Dravi', Icon: MessageCircle },
];

const GAP = 4;

export interface Box {
  top: number;
  bottom: number;
}

/** Above only when below does not fit and above does. */
export function menuOpensAbove(button: Box, menuHeight: number, clip: Box): boolean {
  const fitsBelow = button.bottom + GAP + menuHeight <= clip.bottom;
  const fitsAbove = button.top - GAP - menuHeight >= clip.top;
  return !fitsBelow && fitsAbove;
}

function clippingBox(el: HTMLElement): Box {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === 'auto' || overflow === 'scroll' || overflow === 'hidden') {
      const r = p.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom };
    }
  }
  return { top: 0, bottom: window.innerHeight };
}

export function RecordingRowMenu({ onOpenSection, onDelete }: { onOpenSection: (s: RecordingSection) => void; onDelete: () => void }) {
  const [open, setOpen] = useState(false);
  const [above, setAbove] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (!open || !button.current || !menu.current) return;
    const b = button.current.getBoundingClientRect();
    setAbove(menuOpensAbove({ top: b.top, bottom: b.bottom }, menu.current.offsetHeight, clippingBox(button.current)));
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) close();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  function close() {
    setOpen(false);
    setAbove(false);
  }

  return (
    <div ref={root} className="relative" onClick={(e) => e.stopPropagation()}>
      <button
        ref={button}
        type="button"
        title="More"
        aria-label="More"
        className="flex h-8 w-8 items-center justify-center rounded-md border border-app-border bg-app-card hover:bg-app-hover"
        onClick={() => (open ? close() : setOpen(true))}
      >
        <MoreVertical size={16} />
      </button>
      {open && (
        <div
          ref={menu}
          role="menu"
          data-placement={above ? 'above' : 'below'}
          className={'absolute right-0 z-20 w-[11rem] rounded-md border border-app-border bg-app-card py-1 shadow-lg ' + (above ? 'bottom-full mb-1' : 'top-full mt-1')}
        >
          {SECTION_ITEMS.map(({ section, label, Icon }) => (
            <button
              key={section}
              type="button"
              role="menuitem"
              className="flex w-full items-center gap-2 px-3 py-2 text-left text-sm hover:bg-app-hover"
              onClick={() => {
                close();
                onOpenSection(section);
              }}
            >
              <Icon size={16} />
              {label}
            </button>
          ))}
          <button
            type="button"
            role="menuitem"
            className="flex w-full items-center gap-2 px-3 py-2 text-left text-sm text-[#EF4444] hover:bg-app-hover"
            onClick={() => {
              close();
              onDelete();
            }}
          >
            <Trash2 size={16} color="#EF4444" />
            Delete
          </button>
        </div>
      )}
    </div>
  );
}
