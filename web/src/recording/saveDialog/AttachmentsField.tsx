// The save dialog's photos: how many, the button that adds one and a row of thumbnails to remove.
import { Paperclip, Plus, X } from 'react-feather';

import type { SessionAttachment } from '../state/recordingStore';

interface AttachmentsFieldProps {
  attachments: SessionAttachment[];
  saving: boolean;
  onAdd?: () => void;
  onRemove?: (id: string) => void;
}

export function AttachmentsField({ attachments, saving, onAdd, onRemove }: AttachmentsFieldProps) {
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center gap-2 text-[13px] font-semibold">
        <Paperclip size={14} /> Attachments
        {attachments.length > 0 && <span className="rounded-full bg-app-hover px-2 text-[11px]">{attachments.length}</span>}
        <button
          type="button"
          title="Add attachment"
          aria-label="Add attachment"
          className="ml-auto disabled:opacity-40"
          // The save took its copy of the photos when it began: one added now would be lost.
          disabled={saving}
          onClick={onAdd}
        >
          <Plus size={16} />
        </button>
      </div>
      <div className="flex gap-2 overflow-x-auto">
        {attachments.map((a) => (
          <div key={a.id} className="relative h-[58px] w-[58px] shrink-0 overflow-hidden rounded-xl border border-[#E5E7EB] bg-[#EFF1F4]">
            {a.contentType.startsWith('image/') ? (
              <img src={a.previewUrl} alt={a.fileName} className="h-full w-full object-cover" />
            ) : (
              <Paperclip size={16} className="m-auto mt-5" />
            )}
            <button
              type="button"
              title="Remove"
              aria-label="Remove"
              className="absolute right-0 top-0 rounded-bl bg-white/80"
              onClick={() => onRemove?.(a.id)}
            >
              <X size={12} />
            </button>
          </div>
        ))}
      </div>
    </div>
  );
}
