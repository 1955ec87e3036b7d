// The open modal layers of this window and what they do to the rest of the page. The layer drawn on
// top (highest z-index, a layer opened inside another above its opener, the later one on a tie)
// takes the keyboard: everything beside it and beside each of its ancestors is made `inert`, so Tab
// and clicks cannot reach the page behind it. Focus moves into that layer when it opens and goes
// back to what had it (the opener) when it closes. Layers open and close in batches (one render
// can close an alert and open the next), so the outcome is settled once the batch is done.

export interface Layer {
  /** The layer this one was opened inside, if any. */
  readonly parent: Layer | null;
  /** What had the focus when the layer was drawn, and the open layer it sat in (an alert's button
   *  whose press opened the next): focus goes back there, or where that layer's would go. */
  readonly opener: Element | null;
  readonly openerLayer: Layer | null;
  element: HTMLElement | null;
  order: number;
}

// Elements of the page that never take focus or clicks; left alone.
const INERT_EXEMPT = new Set(['SCRIPT', 'STYLE', 'TEMPLATE', 'LINK', 'META']);
const FOCUSABLE =
  'a[href], area[href], button, input, select, textarea, iframe, audio[controls], video[controls], [contenteditable], [tabindex]';

const open: Layer[] = [];
let closed: Layer[] = [];
let madeInert = new Set<Element>();
let observer: MutationObserver | null = null;
let settling = false;
let count = 0;

/** A layer about to be drawn, `opener` being what has the focus now. */
export function createLayer(parent: Layer | null, opener: Element | null): Layer {
  const openerLayer = (opener && open.find((l) => l.element?.contains(opener))) || null;
  return { parent, opener, openerLayer, element: null, order: 0 };
}

export function openLayer(layer: Layer, element: HTMLElement): void {
  layer.element = element;
  layer.order = ++count;
  open.push(layer);
  queueSettle();
}

export function closeLayer(layer: Layer): void {
  const i = open.indexOf(layer);
  if (i < 0) return;
  open.splice(i, 1);
  closed.push(layer);
  queueSettle();
}

function queueSettle(): void {
  if (settling) return;
  settling = true;
  queueMicrotask(settle);
}

/** Where focus goes back to when `layer` closes: its opener, else its opener's layer's, and so on. */
function returnTarget(layer: Layer): Element | null {
  for (let l: Layer | null = layer; l; l = l.openerLayer) if (l.opener?.isConnected) return l.opener;
  return null;
}

function settle(): void {
  settling = false;
  const top = topLayer();
  keepOthersInert(top);
  const returns = closed.map(returnTarget).filter((el): el is Element => el !== null);
  closed = [];
  if (!top?.element) {
    const lost = !document.activeElement || document.activeElement === document.body;
    if (lost) returns.some(tryFocus);
    return;
  }
  const box = top.element;
  if (box.contains(document.activeElement)) return;
  if (returns.some((el) => box.contains(el) && tryFocus(el))) return;
  focusInside(box);
}

function zIndexOf(layer: Layer): number {
  const first = layer.element?.firstElementChild;
  const z = first ? Number.parseInt(getComputedStyle(first).zIndex, 10) : NaN;
  return Number.isFinite(z) ? z : 0;
}

/** The z-indices from the outermost layer down to this one: how the page stacks them. */
function stacking(layer: Layer): number[] {
  return layer.parent ? [...stacking(layer.parent), zIndexOf(layer)] : [zIndexOf(layer)];
}

function above(a: Layer, b: Layer): boolean {
  const za = stacking(a);
  const zb = stacking(b);
  for (let i = 0; i < Math.min(za.length, zb.length); i++) if (za[i] !== zb[i]) return za[i] > zb[i];
  if (za.length !== zb.length) return za.length > zb.length;
  return a.order > b.order;
}

function topLayer(): Layer | null {
  let top: Layer | null = null;
  for (const layer of open) if (layer.element?.isConnected && (!top || above(layer, top))) top = layer;
  return top;
}

/** Every element beside `element` and beside each of its ancestors up to the body. */
function besides(element: Element): Set<Element> {
  const out = new Set<Element>();
  for (let node = element; node.parentElement && node !== document.body; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling !== node && !INERT_EXEMPT.has(sibling.tagName)) out.add(sibling);
    }
  }
  return out;
}

function keepOthersInert(top: Layer | null): void {
  observer?.disconnect();
  observer = null;
  const element = top?.element;
  applyInert(element ? besides(element) : new Set());
  if (!element || typeof MutationObserver === 'undefined') return;
  // What the page adds beside the top layer while it is open (a screen behind it re-rendering)
  // is made inert too.
  observer = new MutationObserver(() => applyInert(besides(element)));
  for (let node = element.parentElement; node; node = node === document.body ? null : node.parentElement) {
    observer.observe(node, { childList: true });
  }
}

function applyInert(next: Set<Element>): void {
  for (const el of madeInert) if (!next.has(el)) el.removeAttribute('inert');
  const mine = new Set<Element>();
  for (const el of next) {
    if (madeInert.has(el)) mine.add(el);
    else if (!el.hasAttribute('inert')) {
      el.setAttribute('inert', '');
      mine.add(el);
    }
  }
  madeInert = mine;
}

function tryFocus(el: Element): boolean {
  if (!(el instanceof HTMLElement || el instanceof SVGElement) || el.closest('[inert]')) return false;
  el.focus();
  return document.activeElement === el;
}

/** The first control of the layer that takes focus; a layer with none takes it on its own box. */
function focusInside(box: HTMLElement): void {
  for (const el of box.querySelectorAll<HTMLElement>(FOCUSABLE)) {
    if (el.tabIndex < 0 || (el as HTMLButtonElement).disabled || (el as HTMLInputElement).type === 'hidden') continue;
    if (tryFocus(el)) return;
  }
  const first = box.firstElementChild;
  if (!(first instanceof HTMLElement)) return;
  if (!first.hasAttribute('tabindex')) first.tabIndex = -1;
  tryFocus(first);
}
