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

export class AppWindow {
  constructor(readonly label: string) {}

  private call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${cmd}`, { label: this.label, ...args });
  }

  static getByLabel(label: string): AppWindow {
    return new AppWindow(label);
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
