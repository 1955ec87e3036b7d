// The save dialog's "Storage Location": the organisation's note, the managed-storage note, or the
// three choices (this device, OneDrive, Google Drive).
import type { ReactNode } from 'react';
import { Cloud, Smartphone } from 'react-feather';

import { policyForcesProvider, policyStorageLabel, usesManagedStorage } from '../../server/storagePreference';
import { GoogleDriveLogo } from '../../ui/icons';
import { Spinner } from '../../ui/Spinner';
import type { DriveChoice, SaveDestinationState } from './useSaveDestination';

function Note({ tone, children }: { tone: 'blue' | 'amber'; children: ReactNode }) {
  const look = tone === 'blue' ? 'border-blue-200 bg-blue-50 text-blue-800' : 'border-amber-200 bg-amber-50 text-amber-800';
  return <p className={'rounded-lg border p-3 text-[13px] ' + look}>{children}</p>;
}

interface ChoiceProps {
  label: string;
  icon: ReactNode;
  selected: boolean;
  linked: boolean;
  busy: boolean;
  onClick: () => void;
}

function Choice({ label, icon, selected, linked, busy, onClick }: ChoiceProps) {
  const border = selected ? 'border-green-600 bg-green-50' : linked ? 'border-app-border' : 'border-dashed border-app-border';
  const text = selected ? 'font-bold text-green-700' : linked ? 'text-app-text' : 'text-app-text-muted';
  return (
    <button
      type="button"
      aria-pressed={selected}
      disabled={busy}
      className={'flex flex-1 flex-col items-center gap-1 rounded-xl border-2 p-3 text-[13px] ' + border}
      onClick={onClick}
    >
      {busy ? <Spinner /> : icon}
      <span className={text}>{busy ? 'Connecting…' : label}</span>
    </button>
  );
}

export function StorageChoice({ state, onUnlinked }: { state: SaveDestinationState; onUnlinked: (p: DriveChoice) => void }) {
  const { member, policy, destination, links, linking } = state;
  const label = policyStorageLabel(policy);
  let body: ReactNode;
  if (member) {
    body = policyForcesProvider(policy) ? (
      <Note tone="blue">Recordings are uploaded directly to your organization&apos;s storage ({label}) when you save.</Note>
    ) : (
      <Note tone="amber">
        Your organization has not connected cloud storage yet, so recordings save to this device. An administrator can connect
        storage from the web dashboard.
      </Note>
    );
  } else if ((usesManagedStorage(policy) && destination === 's3') || policyForcesProvider(policy)) {
    body = <Note tone="blue">Recordings are saved automatically to {label} — nothing to set up.</Note>;
  } else {
    const drive = (p: DriveChoice, name: string, icon: ReactNode) => (
      <Choice
        label={name}
        icon={icon}
        selected={destination === p}
        linked={links[p]}
        busy={linking === p}
        onClick={() => (links[p] ? state.setDestination(p) : onUnlinked(p))}
      />
    );
    body = (
      <div className="flex gap-2">
        <Choice
          label="Local"
          icon={<Smartphone size={20} />}
          selected={destination === 'local'}
          linked
          busy={false}
          onClick={() => state.setDestination('local')}
        />
        {drive('onedrive', 'OneDrive', <Cloud size={20} />)}
        {drive('drive', 'Drive', <GoogleDriveLogo size={20} />)}
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-2">
      <span className="text-[13px] font-semibold">Storage Location</span>
      {body}
    </div>
  );
}
