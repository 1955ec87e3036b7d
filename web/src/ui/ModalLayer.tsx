// Where every modal dialog is drawn: straight into the page's body. A dialog rendered in place
// would take its "fixed" box from the nearest ancestor with a transform (Home's scaled column is
// one) and then cover only that ancestor, leaving the header and the navigation clickable behind it.
// A dialog opened from inside another is already out of the page's tree, so it stays in place and
// keeps the layer of the one that opened it (the alert host's alerts above the storage gate).
// While a layer is open, the page behind it takes neither focus nor clicks (see modalStack.ts).
import { createContext, useContext, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import { closeLayer, createLayer, openLayer, type Layer } from './modalStack';

const ParentLayer = createContext<Layer | null>(null);

// A box of its own for the layer that lays out nothing: its children are placed as if it were not there.
const LAYER_BOX = { display: 'contents' } as const;

export function ModalLayer({ children }: { children: ReactNode }) {
  const parent = useContext(ParentLayer);
  // Taken while rendering, before a field inside the dialog focuses itself as it mounts.
  const [layer] = useState(() => createLayer(parent, document.activeElement));
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    openLayer(layer, box.current!);
    return () => closeLayer(layer);
  }, [layer]);
  const content = (
    <ParentLayer.Provider value={layer}>
      <div ref={box} data-modal-layer="" style={LAYER_BOX}>
        {children}
      </div>
    </ParentLayer.Provider>
  );
  return parent ? content : createPortal(content, document.body);
}
