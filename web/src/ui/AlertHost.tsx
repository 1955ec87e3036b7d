// Shows the oldest queued alert above everything else in the main window (screen dialogs sit at
// layer 50, the organisation storage gate at 100).
import { AlertDialog } from './AlertDialog';
import { dismissAlert, useAlertQueueStore } from './alerts';
import { ModalLayer } from './ModalLayer';

export function AlertHost() {
  const alert = useAlertQueueStore((s) => s.queue[0]);
  if (!alert) return null;
  return (
    <ModalLayer>
      <div className="fixed inset-0 z-[110]" data-testid="alert-host">
        <AlertDialog
          key={alert.id}
          type={alert.type}
          title={alert.title}
          message={alert.message}
          onClose={() => dismissAlert(alert.id)}
          buttons={alert.buttons.map((b) => ({
            ...b,
            // The alert goes first, so a button that pushes a new alert sees it queued behind the rest.
            onClick: () => {
              dismissAlert(alert.id);
              b.onClick?.();
            },
          }))}
        />
      </div>
    </ModalLayer>
  );
}
