// The editable parts of the profile: the name, saved when the field loses focus, and the picture,
// picked from a file and uploaded. Each goes to the server first, then into the session's user.
import { useState } from 'react';

import { useAuthStore } from '../server/authStore';
import { errorMessage } from '../server/errors';
import { pictureFileName, updateUserDetails, uploadProfilePicture } from './accountApi';
import { pickImageFile, readFileBytes } from './localFiles';

export function useAccountProfile(setError: (message: string) => void) {
  const user = useAuthStore((s) => s.user);
  const [name, setName] = useState(user?.name ?? '');
  const [savingName, setSavingName] = useState(false);
  const [uploading, setUploading] = useState(false);

  const saveName = async () => {
    const trimmed = name.trim();
    if (!trimmed || trimmed === user?.name) return;
    setSavingName(true);
    setError('');
    try {
      await updateUserDetails(trimmed);
      await useAuthStore.getState().updateUser({ name: trimmed });
    } catch (err) {
      setError(errorMessage(err, 'Could not update your name.'));
      setName(useAuthStore.getState().user?.name ?? '');
    } finally {
      setSavingName(false);
    }
  };

  const changePicture = async () => {
    let path: string | null;
    try {
      path = await pickImageFile();
    } catch (err) {
      setError(errorMessage(err, 'Could not upload your profile picture.'));
      return;
    }
    if (!path) return;
    setUploading(true);
    setError('');
    try {
      const bytes = await readFileBytes(path);
      const url = await uploadProfilePicture(bytes, pictureFileName(path));
      await useAuthStore.getState().updateUser({ profile_pic_url: url });
    } catch (err) {
      setError(errorMessage(err, 'Could not upload your profile picture.'));
    } finally {
      setUploading(false);
    }
  };

  return { name, setName, savingName, saveName, uploading, changePicture };
}
