// What Home's storage card says, from what is linked and who the user is.

export const PLATFORM_STORAGE_INCLUDED = 'ZudavUruza storage is included with your account — nothing to set up.';

export interface StorageFacts {
  organisation: boolean;
  admin: boolean;
  /** Individual: the policy forces the platform's storage. */
  platformForced: boolean;
  /** Organisation: the platform's storage comes with it (not `requires_own_s3`). */
  platformIncluded: boolean;
  oneDrive: boolean;
  googleDrive: boolean;
  objectStorage: boolean;
}

export interface StorageCardView {
  title: string;
  subtitle: string;
  /** None when the card is disabled. */
  chip: { label: string; highlighted: boolean } | null;
}

const chip = (label: string, highlighted = false) => ({ label, highlighted });

export function storageCardView(f: StorageFacts): StorageCardView {
  if (!f.organisation) {
    if (f.platformForced) return { title: 'Cloud Storage', subtitle: PLATFORM_STORAGE_INCLUDED, chip: null };
    if (f.oneDrive) return { title: 'OneDrive', subtitle: 'Recordings will be saved here', chip: chip('Manage') };
    if (f.googleDrive) return { title: 'Connect Drive', subtitle: 'Connect to save recordings', chip: chip('Manage', true) };
    return { title: 'Connect Drive', subtitle: 'Connect to save recordings', chip: chip('Connect', true) };
  }
  if (f.platformIncluded) return { title: 'Organization Storage', subtitle: PLATFORM_STORAGE_INCLUDED, chip: null };
  const any = f.oneDrive || f.googleDrive || f.objectStorage;
  if (f.admin) {
    if (any) return { title: 'Organization Storage', subtitle: 'Organization cloud storage is connected', chip: chip('Manage') };
    return { title: 'Connect Organization Drive', subtitle: 'Connect cloud storage for your organization', chip: chip('Connect', true) };
  }
  if (any) return { title: 'Organization Storage', subtitle: 'Organization cloud storage is connected', chip: chip('View') };
  return { title: 'Organization Storage', subtitle: 'Contact your admin to configure storage', chip: chip('View') };
}
