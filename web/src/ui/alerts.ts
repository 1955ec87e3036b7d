// The page-wide alert queue: code without a screen of its own (the API client, the recorder, the
// save and sync paths) pushes here, and the main window's AlertHost shows one alert at a time.
import { create } from 'zustand';

export type AlertType = 'info' | 'success' | 'warning' | 'error' | 'confirmation';
export type AlertButtonStyle = 'primary' | 'secondary' | 'success' | 'danger';

export interface AlertButton {
  label: string;
  style?: AlertButtonStyle;
  onClick?: () => void;
}

export interface Alert {
  id: number;
  type: AlertType;
  title: string;
  message: string;
  buttons: AlertButton[];
}

export type NewAlert = Omit<Alert, 'id'>;

interface AlertQueueState {
  queue: Alert[];
}

export const useAlertQueueStore = create<AlertQueueState>(() => ({ queue: [] }));

// Ids are never reused while the page lives; a reload starts again at 1.
let lastId = 0;

export function pushAlert(alert: NewAlert): number {
  const id = ++lastId;
  useAlertQueueStore.setState((s) => ({ queue: [...s.queue, { ...alert, id }] }));
  return id;
}

export function dismissAlert(id: number): void {
  useAlertQueueStore.setState((s) => {
    const queue = s.queue.filter((a) => a.id !== id);
    return queue.length === s.queue.length ? s : { queue };
  });
}
