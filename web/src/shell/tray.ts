// The notification-area icon. Mouse events on the icon reach `action`; the desktop shows the
// menu itself (with the secondary button, or the primary one when showMenuOnLeftClick is set).
import { Channel, invoke } from './core';
import { iconArg, type Image, type RgbaImage } from './image';
import type { Menu } from './menu';
import { Resource } from './resource';

export type MouseButton = 'Left' | 'Right' | 'Middle';
export type MouseButtonState = 'Up' | 'Down';

export interface TrayIconEvent {
  type: 'Click' | 'DoubleClick' | 'Enter' | 'Move' | 'Leave';
  id: string;
  position: { x: number; y: number };
  rect: { position: { x: number; y: number }; size: { width: number; height: number } };
  button: MouseButton;
  buttonState: MouseButtonState;
}

export interface TrayIconOptions {
  id?: string;
  icon?: Image | RgbaImage | null;
  menu?: Menu | null;
  tooltip?: string;
  title?: string;
  showMenuOnLeftClick?: boolean;
  action?: (event: TrayIconEvent) => void;
}

export class TrayIcon extends Resource {
  readonly #handler: Channel<TrayIconEvent>;

  private constructor(
    rid: number,
    readonly id: string,
    handler: Channel<TrayIconEvent>,
  ) {
    super(rid);
    this.#handler = handler;
  }

  /** Fails when the desktop shows no tray icons (nothing on the session bus takes them). */
  static async new(options: TrayIconOptions = {}): Promise<TrayIcon> {
    const action = options.action;
    const handler = new Channel<TrayIconEvent>((e) => action?.(e));
    try {
      const { rid, id } = await invoke<{ rid: number; id: string }>('plugin:tray|new', {
        id: options.id,
        icon: iconArg(options.icon),
        menu: options.menu ? options.menu.rid : null,
        tooltip: options.tooltip,
        title: options.title,
        showMenuOnLeftClick: options.showMenuOnLeftClick ?? true,
        handler,
      });
      return new TrayIcon(rid, id, handler);
    } catch (err) {
      handler.close();
      throw err;
    }
  }

  /** The icon's resource id for `id`, or null. */
  static getById(id: string): Promise<number | null> {
    return invoke<number | null>('plugin:tray|get_by_id', { id });
  }

  static removeById(id: string): Promise<boolean> {
    return invoke<boolean>('plugin:tray|remove_by_id', { id });
  }

  private set(cmd: string, value: unknown): Promise<void> {
    return invoke(`plugin:tray|${cmd}`, { rid: this.rid, value });
  }

  setIcon(icon: Image | RgbaImage | null): Promise<void> {
    return this.set('set_icon', iconArg(icon));
  }
  setMenu(menu: Menu | null): Promise<void> {
    return this.set('set_menu', menu ? menu.rid : null);
  }
  setTooltip(tooltip: string | null): Promise<void> {
    return this.set('set_tooltip', tooltip);
  }
  setTitle(title: string | null): Promise<void> {
    return this.set('set_title', title);
  }
  setVisible(visible: boolean): Promise<void> {
    return this.set('set_visible', visible);
  }
  setShowMenuOnLeftClick(value: boolean): Promise<void> {
    return this.set('set_show_menu_on_left_click', value);
  }

  override async close(): Promise<void> {
    this.#handler.close();
    await super.close();
  }
}
