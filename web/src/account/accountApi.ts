// The account endpoints of the account screen.
import { apiClient, unwrapData } from '../server/apiClient';

export async function updateUserDetails(name: string): Promise<void> {
  await apiClient.post('/database/update/user-details', { name });
}

/** The content type the server gets for a picture, by the file name's extension. */
export function pictureContentType(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  const ext = dot >= 0 ? fileName.slice(dot + 1).toLowerCase() : '';
  if (ext === 'png') return 'image/png';
  if (ext === 'webp') return 'image/webp';
  return 'image/jpeg';
}

/** The last element of a path, split at "\" and "/" ("profile.jpg" when there is none). */
export function pictureFileName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || 'profile.jpg';
}

export async function uploadProfilePicture(bytes: Uint8Array, fileName: string): Promise<string | undefined> {
  const form = new FormData();
  const type = pictureContentType(fileName);
  form.append('profile_pic', new Blob([bytes as BlobPart], { type }), fileName);
  const res = await apiClient.post('/auth/profile-picture', form);
  const answer = unwrapData<{ profile_pic_url?: string } | null>(res.data);
  return answer?.profile_pic_url;
}

export async function deleteAccount(): Promise<void> {
  await apiClient.delete('/auth/account');
}

export async function getNotificationPreferences(): Promise<{ email_notifications: boolean }> {
  const res = await apiClient.get('/auth/notification-preferences');
  return unwrapData(res.data);
}

export async function setNotificationPreferences(emailNotifications: boolean): Promise<{ email_notifications: boolean }> {
  const res = await apiClient.put('/auth/notification-preferences', { email_notifications: emailNotifications });
  return unwrapData(res.data);
}
