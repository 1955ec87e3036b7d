// Window control for the page: its own window, or another one by label.
import { currentLabel, invoke } from './core';
import { listen, type UnlistenFn } from './event';

export class CloseRequestedEvent {
  private prevented = false;
  preventDefault(): void {
    this.prevented = true;
  }
  isPreventDefault(): boolean {
    return this.prevented;
  }
}

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface Position {
  x: number;
  y: number;
}

/** A size in logical pixels, as the window operations take it. */
export class LogicalSize implements PhysicalSize {
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}
}

export interface Monitor {
  name: string;
  position: Position;
  size: PhysicalSize;
  workArea: { position: Position; size: PhysicalSize };
  scaleFactor: number;
}

export class AppWindow {
  constructor(readonly label: string) {}

  private call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${cmd}`, { label: this.label, ...args });
  }

  /** The window with this label, or null when there is none. */
  static async getByLabel(label: string): Promise<AppWindow | null> {
    const labels = await getAllWindows();
    return labels.some((w) => w.label === label) ? new AppWindow(label) : null;
  }

  show(): Promise<void> {
    return this.call('show');
  }
  hide(): Promise<void> {
    return this.call('hide');
  }
  close(): Promise<void> {
    return this.call('close');
  }
  destroy(): Promise<void> {
    return this.call('destroy');
  }
  setFocus(): Promise<void> {
    return this.call('set_focus');
  }
  unminimize(): Promise<void> {
    return this.call('unminimize');
  }
  isVisible(): Promise<boolean> {
    return this.call('is_visible');
  }
  isMinimized(): Promise<boolean> {
    return this.call('is_minimized');
  }
  isFocused(): Promise<boolean> {
    return this.call('is_focused');
  }
  title(): Promise<string> {
    return this.call('title');
  }
  innerSize(): Promise<PhysicalSize> {
    return this.call('inner_size');
  }
  outerSize(): Promise<PhysicalSize> {
    return this.call('outer_size');
  }
  innerPosition(): Promise<Position> {
    return this.call('inner_position');
  }
  outerPosition(): Promise<Position> {
    return this.call('outer_position');
  }
  isMaximized(): Promise<boolean> {
    return this.call('is_maximized');
  }
  isDecorated(): Promise<boolean> {
    return this.call('is_decorated');
  }
  isResizable(): Promise<boolean> {
    return this.call('is_resizable');
  }
  isAlwaysOnTop(): Promise<boolean> {
    return this.call('is_always_on_top');
  }
  scaleFactor(): Promise<number> {
    return this.call('scale_factor');
  }
  currentMonitor(): Promise<Monitor | null> {
    return this.call('current_monitor');
  }
  /** Logical pixels; a window the user cannot resize takes the size as its content's size. */
  setSize(size: PhysicalSize): Promise<void> {
    return this.call('set_size', { width: size.width, height: size.height });
  }
  setPosition(position: Position): Promise<void> {
    return this.call('set_position', { x: position.x, y: position.y });
  }
  center(): Promise<void> {
    return this.call('center');
  }
  setAlwaysOnTop(value: boolean): Promise<void> {
    return this.call('set_always_on_top', { value });
  }
  toggleMaximize(): Promise<void> {
    return this.call('internal_toggle_maximize');
  }
  /** Call on a primary-button press: the window follows the pointer until the button is released. */
  startDragging(): Promise<void> {
    return this.call('start_dragging');
  }

  /**
   * The handler runs when the user (or `close()`) asks to close this window. Unless it calls
   * preventDefault, the window is then destroyed.
   */
  async onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
    return listen('window://close-requested', async (e) => {
      if (e.source !== this.label) return;
      const evt = new CloseRequestedEvent();
      await handler(evt);
      if (!evt.isPreventDefault()) await this.destroy();
    });
  }

  onResized(handler: (size: PhysicalSize) => void): Promise<UnlistenFn> {
    return listen<PhysicalSize>('window://resized', (e) => {
      if (e.source === this.label) handler(e.payload);
    });
  }

  onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn> {
    return listen<boolean>('window://focus', (e) => {
      if (e.source === this.label) handler(e.payload);
    });
  }
}

export function getCurrentWindow(): AppWindow {
  return new AppWindow(currentLabel());
}

/** Tells the native side that this window's first screen is up: pages held back so as not to
 *  slow that start (the floating widget's) load then. Only the main window may say so. */
export async function reportFirstScreenShown(): Promise<void> {
  await invoke('plugin:window|first_screen_shown');
}

export async function getAllWindows(): Promise<AppWindow[]> {
  const labels = await invoke<string[]>('plugin:window|get_all_windows');
  return labels.map((l) => new AppWindow(l));
}
