// Texts and rules of the recording screen that need no page.

/** mm:ss below an hour, else h:mm:ss (hours not padded). */
export function formatElapsed(seconds: number): string {
  const t = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(t / 3_600);
  const m = Math.floor((t % 3_600) / 60);
  const s = t % 60;
  const two = (n: number) => String(n).padStart(2, '0');
  return h === 0 ? `${two(m)}:${two(s)}` : `${h}:${two(m)}:${two(s)}`;
}

export const WAVEFORM_BARS = 200;

/** The 200 levels the waveform shows, oldest first; 0 where fewer were recorded. */
export function waveformLevels(levels: readonly number[]): number[] {
  const out = new Array<number>(WAVEFORM_BARS);
  for (let k = 0; k < WAVEFORM_BARS; k++) out[k] = levels[levels.length - WAVEFORM_BARS + k] ?? 0;
  return out;
}

export const PANEL_MIN_VH = 22;
export const PANEL_MAX_VH = 85;
export const PANEL_INITIAL_VH = 34;

/** The transcript panel's height while its handle is dragged from (startY, startHeight) to y. */
export function draggedPanelHeight(startHeight: number, startY: number, y: number, windowHeight: number): number {
  const next = startHeight + ((startY - y) / windowHeight) * 100;
  return Math.min(PANEL_MAX_VH, Math.max(PANEL_MIN_VH, next));
}

/** The transcript view follows new text only while it is within this distance of its bottom. */
export const STICK_TO_BOTTOM_PX = 60;

export function isNearBottom(el: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return el.scrollHeight - (el.scrollTop + el.clientHeight) <= STICK_TO_BOTTOM_PX;
}
