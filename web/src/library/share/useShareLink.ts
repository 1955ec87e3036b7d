// The share dialog's link state: the link found for the recording or made here, whether it still
// matches the chosen access, and the addresses a restricted link allows.
import { useEffect, useState } from 'react';

import { useAuthStore } from '../../server/authStore';
import type { RecordingRow } from '../../server/recordingTypes';
import { useCopied } from '../detail/useCopied';
import { getShare, type ShareLink } from './shareApi';
import { makeShareLink, shareErrorText } from './shareActions';
import { addAddress, allowedAddresses } from './shareRules';

const linkOf = (l: ShareLink) => l.share_url || l.deeplink_url || '';

export function useShareLink(recording: RecordingRow, audioDeleted: boolean, setError: (text: string | null) => void) {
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
  const [copied, markCopied] = useCopied(2000);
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

  return { isPublic, setIsPublic, addresses, setAddresses, field, setField, fieldError, setFieldError, showAll, setShowAll, link, current, loading, creating, copied, stale, add, create, copy };
}

export type ShareLinkState = ReturnType<typeof useShareLink>;
