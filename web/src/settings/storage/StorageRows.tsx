// The storage section's unfolded body: one row per storage choice, and where this device keeps
// the recordings when that is worth showing.
import type { ReactNode } from 'react';
import { Cloud, CloudOff, Database, HardDrive } from 'react-feather';

import { LocationCard } from '../../library';
import { GoogleDriveLogo, S3Logo } from './logos';
import { StorageOptionRow } from './StorageOptionRow';
import type { Drive, RowKey, StorageView } from './storageView';

const ROW_ICONS: Record<RowKey, { bg: string; icon: ReactNode }> = {
  drive: { bg: '#4285F415', icon: <GoogleDriveLogo /> },
  onedrive: { bg: '#0078D415', icon: <Cloud size={20} color="#0078D4" /> },
  platform: { bg: '#FFF0F0', icon: <Database size={20} color="#FF6B6B" /> },
  s3: { bg: '#FF990015', icon: <S3Logo /> },
  none: { bg: '#FFF0F0', icon: <CloudOff size={20} color="#666" /> },
  local: { bg: '#FFF0F0', icon: <HardDrive size={20} color="#FF6B6B" /> },
};

interface StorageRowsProps {
  view: StorageView;
  folder: string | null;
  onConnect: (drive: Drive) => void;
  onChooseLocal: () => void;
  onDisconnect: (drive: Drive) => void;
}

export function StorageRows({ view, folder, onConnect, onChooseLocal, onDisconnect }: StorageRowsProps) {
  return (
    <div data-testid="storage-rows" className="flex flex-col gap-2 px-4 pb-4">
      {view.rows.map((row) => {
        const drive = row.key === 'drive' || row.key === 'onedrive' ? (row.key as Drive) : null;
        return (
          <StorageOptionRow
            key={row.key}
            iconBg={ROW_ICONS[row.key].bg}
            icon={ROW_ICONS[row.key].icon}
            title={row.title}
            status={row.status}
            connected={row.connected}
            active={row.active}
            busy={row.busy}
            disabled={row.disabled}
            showDisconnect={row.showDisconnect}
            onClick={drive ? () => onConnect(drive) : row.key === 'local' ? onChooseLocal : undefined}
            onDisconnect={drive ? () => onDisconnect(drive) : undefined}
          />
        );
      })}
      {view.showFolder && folder && <LocationCard title="Saved on this device" path={folder} createIfMissing tone="app" />}
    </div>
  );
}
