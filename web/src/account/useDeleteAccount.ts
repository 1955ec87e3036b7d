// Deleting the account takes two confirmations; once the server has deleted it, the session ends
// and the login screen follows.
import { useState } from 'react';
import { useNavigate } from 'react-router';

import { useAuthStore } from '../server/authStore';
import { errorMessage } from '../server/errors';
import { deleteAccount } from './accountApi';

export type DeleteStep = 'closed' | 'confirm' | 'final';

export function useDeleteAccount(setError: (message: string) => void) {
  const navigate = useNavigate();
  const [deleteStep, setDeleteStep] = useState<DeleteStep>('closed');
  const [deleting, setDeleting] = useState(false);

  const confirmDelete = async () => {
    if (!useAuthStore.getState().token || deleting) return;
    setDeleting(true);
    try {
      await deleteAccount();
    } catch (err) {
      setDeleting(false);
      setDeleteStep('closed');
      setError(errorMessage(err, 'Could not delete account. Please try again.'));
      return;
    }
    try {
      await useAuthStore.getState().logout();
    } finally {
      navigate('/login', { replace: true });
    }
  };

  return { deleteStep, setDeleteStep, deleting, confirmDelete };
}
