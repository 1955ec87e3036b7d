// Linking the user's OneDrive or Google Drive: the server hands out the provider's authorisation
// page, the system browser shows it, and the program learns of the link only by asking the status
// again. The organisation's cloud status is read here too.
import { openExternal } from '../lib/external';
import type { OrgCloudStatus } from '../lib/storageRules';
import { apiClient, unwrapData } from './apiClient';
import { isSecureServerUrl } from './urls';

export type DriveProvider = 'onedrive' | 'google';

export interface DriveAuthorization {
  authorization_url: string;
}

export interface DriveLinkStatus {
  connected: boolean;
}

export async function getOrganizationCloudStatus(): Promise<OrgCloudStatus> {
  return unwrapData((await apiClient.get('/enterprise/cloud/status')).data);
}

async function authorizeUrl(provider: DriveProvider): Promise<DriveAuthorization> {
  return unwrapData((await apiClient.get(`/auth/${provider}/authorize`)).data);
}

async function linkStatus(provider: DriveProvider): Promise<DriveLinkStatus> {
  return unwrapData((await apiClient.get(`/auth/${provider}/status`)).data);
}

async function disconnect(provider: DriveProvider): Promise<void> {
  await apiClient.delete(`/auth/${provider}/disconnect`);
}

export const getOneDriveAuthorizeUrl = () => authorizeUrl('onedrive');
export const getOneDriveStatus = () => linkStatus('onedrive');
export const disconnectOneDrive = () => disconnect('onedrive');
export const getGoogleDriveAuthorizeUrl = () => authorizeUrl('google');
export const getGoogleDriveStatus = () => linkStatus('google');
export const disconnectGoogleDrive = () => disconnect('google');

/**
 * Opens the provider's authorisation page in the system browser. Only a secure (https) address
 * from the server is opened; the address is never logged or shown, as it may carry a grant.
 */
export async function openDriveAuthorization(provider: DriveProvider): Promise<void> {
  const { authorization_url: url } = (await authorizeUrl(provider)) ?? ({} as DriveAuthorization);
  if (typeof url !== 'string' || !isSecureServerUrl(url)) {
    throw new Error('The server did not give a secure (https) address to link your drive. Please try again later.');
  }
  await openExternal(url);
}
