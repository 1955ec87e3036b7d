// The save dialog's one alert at a time: plain notices with OK, and the offer to connect a cloud
// drive that is not linked yet (whose failure to start is a notice too).
import { useState } from 'react';

import type { AlertButton, AlertType } from '../../ui/alerts';
import { DRIVE_LABEL, type DriveChoice, type SaveDestinationState } from './useSaveDestination';

interface ShownAlert {
  type: AlertType;
  title: string;
  message: string;
  buttons: AlertButton[];
}

export function useSaveAlerts(place: SaveDestinationState) {
  const [alert, setAlert] = useState<ShownAlert | null>(null);
  const close = () => setAlert(null);
  const ok = (type: AlertType, title: string, message: string) => setAlert({ type, title, message, buttons: [{ label: 'OK', style: 'primary', onClick: close }] });

  const connect = async (provider: DriveChoice) => {
    if (!(await place.startLink(provider))) {
      ok('error', 'Connection Failed', `Could not initiate connection to ${DRIVE_LABEL[provider]}. Please try again later.`);
    }
  };
  const promptLink = (provider: DriveChoice) =>
    setAlert({
      type: 'info',
      title: 'Storage Not Connected',
      message: `${DRIVE_LABEL[provider]} is not connected. Direct connection to your cloud storage will allow you to save recordings there securely.`,
      buttons: [
        { label: 'Cancel', style: 'secondary', onClick: close },
        {
          label: 'Connect Now',
          style: 'primary',
          onClick: () => {
            close();
            void connect(provider);
          },
        },
      ],
    });

  return { alert, close, ok, promptLink };
}
