// Sharing one recording: a public or restricted link (created, regenerated, copied) or its audio
// file saved to disk.
import { useEffect, useState } from 'react';
import { Check, Copy, Download, Globe, Link, Lock, Plus, RefreshCw, Trash2, X } from 'react-feather';

import { useAuthStore } from '../../server/authStore';
import { errorMessage } from '../../server/errors';
import type { RecordingRow } from '../../server/recordingTypes';
import { dialog, fs } from '../../shell';
import { Spinner } from '../../ui/Spinner';
import { getShare, type ShareLink } from './shareApi';
import { fetchShareAudio, localExtension, makeShareLink, shareErrorText } from './shareActions';
import { addAddress, allowedAddresses, audioSaveName } from './shareRules';
import { useCopied } from '../detail/useCopied';
import { ModalLayer } from '../../ui/ModalLayer';

export interface ShareDialogProps {
  recording: RecordingRow;
  audioDeleted?: boolean;
  onClose: () => void;
}

const linkOf = (l: ShareLink) => l.share_url || l.deeplink_url || '';

export function ShareDialog({ recording, audioDeleted = false, onClose }: ShareDialogProps) {
  const ownEmail = useAuthStore((s) => s.user?.email);
  const [isPublic, setIsPublic] = useState(true);
  const [addresses, setAddresses] = useState<string[]>([]);
  const [field, setField] = useState('');
  const [fieldError, setFieldError] = useState<string | null>(null);
  const [showAll, setShowAll] = useState(false);
  const [link, setLink] = useState<string | null>(null);
  const [current, setCurrent] = useState(false);
  const [loading, setLoading] = useState(true);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [copied, markCopied] = useCopied(2000);
  const [preparing, setPreparing] = useState(false);
  const id = String(recording.id ?? '');

  useEffect(() => {
    let live = true;
    getShare(id)
      .then((found) => {
        if (!live || !found) return;
        setLink(linkOf(found));
        setCurrent(true);
        setIsPublic(found.is_public !== false);
        if (Array.isArray(found.allowed_emails) && found.allowed_emails.length > 0) setAddresses(found.allowed_emails);
      })
      .catch((err) => console.error('[ShareDialog] Failed to fetch existing share link:', err))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [id]);

  const stale = () => setCurrent(false);
  const add = () => {
    const result = addAddress(addresses, field);
    if (!result) return;
    if (result.error) return setFieldError(result.error);
    setAddresses(result.addresses);
    setField('');
    setFieldError(null);
    stale();
  };

  const create = async (regenerate: boolean) => {
    if (!isPublic && addresses.length === 0) return setError('Please add at least one email for restricted access.');
    setCreating(true);
    setError(null);
    try {
      const made = await makeShareLink(recording, audioDeleted, allowedAddresses(isPublic, addresses, ownEmail), regenerate);
      setLink(linkOf(made));
      setCurrent(true);
    } catch (err) {
      setError(shareErrorText(err, recording));
    } finally {
      setCreating(false);
    }
  };

  const copy = async () => {
    if (!link) return;
    try {
      await navigator.clipboard.writeText(link);
      markCopied();
    } catch {
      (document.getElementById('share-link-field') as HTMLInputElement | null)?.select();
    }
  };

  const saveAudio = async () => {
    setError(null);
    setPreparing(true);
    try {
      const bytes = await fetchShareAudio(recording);
      const path = await dialog.save({ defaultPath: audioSaveName(recording.file_name, localExtension(recording)), filters: [{ name: 'Audio', extensions: ['wav', 'mp3', 'm4a'] }] });
      if (!path) return;
      await fs.writeFile(path, bytes);
    } catch (err) {
      setError(errorMessage(err, 'Could not download the audio file.'));
    } finally {
      setPreparing(false);
    }
  };

  const shown = link && current ? link : null;
  const chips = showAll ? addresses : addresses.slice(0, 4);
  const busyToggle = loading || creating;

  return (
    <ModalLayer>
      <div data-testid="share-backdrop" className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" onClick={onClose}>
        <div role="dialog" aria-modal="true" aria-label="Share Recording" className="w-[400px] rounded-2xl bg-white p-5" onClick={(e) => e.stopPropagation()}>
          <header className="flex items-center gap-2">
            <Link size={18} color="#E85D4F" />
            <h2 className="flex-1 text-[17px] font-semibold">Share Recording</h2>
            <button type="button" aria-label="Close" onClick={onClose}>
              <X size={18} />
            </button>
          </header>
          <p className="mt-1 text-[13px] text-[#6B7280]">Share "{recording.file_name ?? ''}" with others.</p>

          <label className="mt-4 flex items-center gap-3 rounded-xl border border-[#E5E7EB] p-3">
            {isPublic ? <Globe size={18} /> : <Lock size={18} />}
            <span className="flex-1">
              <span className="block text-[14px] font-medium">{isPublic ? 'Public link' : 'Restricted Access'}</span>
              <span className="block text-[12px] text-[#6B7280]">{isPublic ? 'Anyone with the link can listen' : 'Only specified emails can access'}</span>
            </span>
            <input
              type="checkbox"
              role="switch"
              aria-label="Public link"
              checked={isPublic}
              disabled={busyToggle}
              onChange={(e) => {
                setIsPublic(e.target.checked);
                stale();
              }}
            />
          </label>

          {!isPublic && (
            <div className="mt-3">
              <p className="text-[13px] font-medium">Allowed Users</p>
              <div className="mt-1 flex gap-2">
                <input
                  aria-label="Email address"
                  placeholder="Enter email address"
                  className="flex-1 rounded-lg border border-[#E5E7EB] px-2 py-1 text-[14px]"
                  value={field}
                  onChange={(e) => {
                    setField(e.target.value);
                    setFieldError(null);
                  }}
                  onKeyDown={(e) => e.key === 'Enter' && add()}
                />
                <button type="button" aria-label="Add email" onClick={add}>
                  <Plus size={18} />
                </button>
              </div>
              {fieldError && <p className="mt-1 text-[12px] text-[#EF4444]">{fieldError}</p>}
              <div className="mt-2 flex flex-wrap gap-1">
                {chips.map((a) => (
                  <span key={a} className="flex items-center gap-1 rounded-full bg-[#F3F4F6] px-2 py-0.5 text-[12px]">
                    {a}
                    <button
                      type="button"
                      aria-label={`Remove ${a}`}
                      onClick={() => {
                        setAddresses(addresses.filter((x) => x !== a));
                        stale();
                      }}
                    >
                      <X size={12} />
                    </button>
                  </span>
                ))}
                {addresses.length > 4 && (
                  <button type="button" className="rounded-full bg-[#F3F4F6] px-2 py-0.5 text-[12px]" onClick={() => setShowAll(!showAll)}>
                    {showAll ? 'Show Less' : '...'}
                  </button>
                )}
              </div>
            </div>
          )}

          <div className="mt-4">
            {loading ? (
              <p className="flex items-center gap-2 text-[13px] text-[#6B7280]">
                <Spinner size={14} /> Loading share link...
              </p>
            ) : shown ? (
              <>
                <div className="flex gap-2">
                  <input id="share-link-field" aria-label="Share link" readOnly value={shown} onFocus={(e) => e.target.select()} className="flex-1 rounded-lg border border-[#E5E7EB] px-2 py-1 text-[13px]" />
                  <button type="button" aria-label="Copy link" className="rounded-lg px-2" style={{ background: copied ? '#10B981' : '#F3F4F6' }} onClick={() => void copy()}>
                    {copied ? <Check size={16} color="white" /> : <Copy size={16} />}
                  </button>
                </div>
                <button type="button" className="mt-2 flex w-full items-center justify-center gap-2 rounded-xl border py-2 text-[14px]" disabled={creating} onClick={() => void create(true)}>
                  {creating ? <Spinner size={14} /> : <RefreshCw size={16} />} {creating ? 'Regenerating...' : 'Regenerate Link'}
                </button>
              </>
            ) : (
              <button
                type="button"
                className="flex w-full items-center justify-center gap-2 rounded-xl bg-[#FF6B6B] py-2 text-[14px] font-medium text-white disabled:opacity-50"
                disabled={creating || (!isPublic && addresses.length === 0)}
                onClick={() => void create(false)}
              >
                {creating ? <Spinner size={14} /> : <Link size={16} />} {creating ? 'Creating Link...' : 'Create Share Link'}
              </button>
            )}
            {error && <p role="alert" className="mt-2 text-[13px] text-[#EF4444]">{error}</p>}
          </div>

          <hr className="my-4 border-[#E5E7EB]" />
          {audioDeleted ? (
            <div className="flex items-center justify-center gap-2 rounded-xl bg-[#F3F4F6] py-2 text-[14px] text-[#9CA3AF]">
              <Trash2 size={16} /> Audio file deleted
            </div>
          ) : (
            <button type="button" className="flex w-full items-center justify-center gap-2 rounded-xl border py-2 text-[14px]" disabled={preparing} onClick={() => void saveAudio()}>
              <Download size={16} /> {preparing ? 'Preparing Audio...' : 'Share Audio File Directly'}
            </button>
          )}
        </div>
      </div>
    </ModalLayer>
  );
}
