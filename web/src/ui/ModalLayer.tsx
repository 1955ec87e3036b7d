// Where every modal dialog is drawn: straight into the page's body. A dialog rendered in place
// would take its "fixed" box from the nearest ancestor with a transform (Home's scaled column is
// one) and then cover only that ancestor, leaving the header and the navigation clickable behind it.
// A dialog opened from inside another is already out of the page's tree, so it stays in place and
// keeps the layer of the one that opened it (the alert host's alerts above the storage gate).
import { createContext, useContext, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

const InModalLayer = createContext(false);

export function ModalLayer({ children }: { children: ReactNode }) {
  const nested = useContext(InModalLayer);
  if (nested) return <>{children}</>;
  return createPortal(<InModalLayer.Provider value={true}>{children}</InModalLayer.Provider>, document.body);
}
