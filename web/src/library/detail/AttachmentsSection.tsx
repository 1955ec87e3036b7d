// The recording's attachments: pictures as tiles (a full-window preview on press), other files
// opened in the browser, each removable after a confirmation. Server links load only when secure.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { FileText, Paperclip, X } from 'react-feather';

import { errorMessage } from '../../server/errors';
import { deleteAttachment, listAttachments } from '../../server/recordingsApi';
import type { AttachmentRecord } from '../../server/recordingTypes';
import { isSecureServerUrl } from '../../server/urls';
import { ConfirmDialog } from '../../ui/ConfirmDialog';
import { attachmentLabel } from './cardRules';
import { ModalLayer } from '../../ui/ModalLayer';

export function AttachmentsSection({ recordingId }: { recordingId: string }) {
  const queryClient = useQueryClient();
  const { data: attachments = [] } = useQuery({ queryKey: ['attachments', recordingId], queryFn: () => listAttachments(recordingId), retry: false });
  const [preview, setPreview] = useState<string | null>(null);
  const [removing, setRemoving] = useState<AttachmentRecord | null>(null);
  const [error, setError] = useState<string | null>(null);
  if (attachments.length === 0) return null;

  const remove = async (a: AttachmentRecord) => {
    setRemoving(null);
    try {
      await deleteAttachment(recordingId, a.id);
      void queryClient.invalidateQueries({ queryKey: ['attachments', recordingId] });
    } catch (err) {
      setError(errorMessage(err, 'Could not delete the attachment.'));
    }
  };

  return (
    <section id="section-attachments" className="rounded-2xl border border-[#E5E7EB] bg-white p-4">
      <header className="mb-3 flex items-center gap-2">
        <Paperclip size={18} />
        <h2 className="font-semibold text-[#111827]">Attachments</h2>
        <span className="rounded-full bg-[#FDE7E7] px-2 text-[12px] text-[#E0494A]">{attachments.length}</span>
      </header>
      {error && <p className="mb-2 text-[13px] text-[#EF4444]">{error}</p>}
      <div className="grid grid-cols-2 gap-2">
        {attachments.map((a) => {
          const safe = isSecureServerUrl(a.url);
          const image = (a.content_type ?? '').startsWith('image/');
          return (
            <div key={a.id} className="relative h-[108px] overflow-hidden rounded-xl border border-[#E5E7EB]">
              {image && safe ? (
                <button type="button" className="h-full w-full" aria-label={attachmentLabel(a)} onClick={() => setPreview(a.url)}>
                  <img src={a.url} alt={attachmentLabel(a)} className="h-full w-full object-cover" />
                </button>
              ) : (
                <button
                  type="button"
                  className="flex h-full w-full flex-col items-center justify-center gap-1 text-[13px]"
                  onClick={() => safe && window.open(a.url, '_blank')}
                >
                  <FileText size={22} /> {attachmentLabel(a)}
                </button>
              )}
              <button type="button" title="Remove" aria-label="Remove" className="absolute right-1 top-1 rounded-full bg-white/90 p-0.5" onClick={() => setRemoving(a)}>
                <X size={14} />
              </button>
            </div>
          );
        })}
      </div>
      {preview && (
        <ModalLayer>
          <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/90" onClick={() => setPreview(null)}>
            <img src={preview} alt="" className="max-h-full max-w-full" />
          </div>
        </ModalLayer>
      )}
      {removing && (
        <ConfirmDialog
          title="Remove Attachment"
          message="This attachment will be permanently removed from the recording."
          confirmLabel="Remove"
          onCancel={() => setRemoving(null)}
          onConfirm={() => void remove(removing)}
        />
      )}
    </section>
  );
}
