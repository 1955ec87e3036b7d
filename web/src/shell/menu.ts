// Menus for the tray icon. Items are plain text, check or separator items; a click on an item
// runs its action in the page that made the menu.
import { Channel, invoke } from './core';
import { Resource } from './resource';

export type MenuItemKind = 'normal' | 'check' | 'separator';

export interface MenuItemOptions {
  /** Sent back on a click; made up when left out. */
  id?: string;
  text?: string;
  enabled?: boolean;
  checked?: boolean;
  kind?: MenuItemKind;
  action?: (id: string) => void;
}

export interface MenuItemInfo {
  id: string;
  kind: MenuItemKind;
  text: string;
  enabled: boolean;
  checked: boolean;
}

let nextItem = 1;

export class Menu extends Resource {
  readonly #actions: Map<string, (id: string) => void>;

  private constructor(rid: number, actions: Map<string, (id: string) => void>) {
    super(rid);
    this.#actions = actions;
  }

  static async new(options: { items?: MenuItemOptions[] } = {}): Promise<Menu> {
    const actions = new Map<string, (id: string) => void>();
    const handler = new Channel<{ id: string }>((m) => {
      const action = actions.get(m.id);
      if (!action) return;
      try {
        action(m.id);
      } catch (err) {
        console.error('[shell] a menu action failed', err);
      }
    });
    const items = prepare(options.items ?? [], actions);
    try {
      return new Menu(await invoke<number>('plugin:menu|new', { items, handler }), actions);
    } catch (err) {
      handler.close();
      throw err;
    }
  }

  async append(items: MenuItemOptions | MenuItemOptions[]): Promise<void> {
    await invoke('plugin:menu|append', { rid: this.rid, items: prepare(list(items), this.#actions) });
  }

  async prepend(items: MenuItemOptions | MenuItemOptions[]): Promise<void> {
    await invoke('plugin:menu|prepend', { rid: this.rid, items: prepare(list(items), this.#actions) });
  }

  async insert(items: MenuItemOptions | MenuItemOptions[], position: number): Promise<void> {
    await invoke('plugin:menu|insert', { rid: this.rid, items: prepare(list(items), this.#actions), position });
  }

  /** The removed item, or null when there was no such item. */
  async remove(id: string): Promise<MenuItemInfo | null> {
    const removed = await invoke<MenuItemInfo | null>('plugin:menu|remove', { rid: this.rid, id });
    if (removed) this.#actions.delete(removed.id);
    return removed;
  }

  async removeAt(position: number): Promise<MenuItemInfo | null> {
    const removed = await invoke<MenuItemInfo | null>('plugin:menu|remove_at', { rid: this.rid, position });
    if (removed) this.#actions.delete(removed.id);
    return removed;
  }

  items(): Promise<MenuItemInfo[]> {
    return invoke<MenuItemInfo[]>('plugin:menu|items', { rid: this.rid });
  }

  async get(id: string): Promise<MenuItem | null> {
    const info = await invoke<MenuItemInfo | null>('plugin:menu|get', { rid: this.rid, id });
    return info ? new MenuItem(this, info.id) : null;
  }
}

/** One item of a menu, by its id. */
export class MenuItem {
  constructor(
    readonly menu: Menu,
    readonly id: string,
  ) {}

  private call<T>(cmd: string, extra: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:menu|${cmd}`, { rid: this.menu.rid, id: this.id, ...extra });
  }

  text(): Promise<string> {
    return this.call('text');
  }
  setText(value: string): Promise<void> {
    return this.call('set_text', { value });
  }
  isEnabled(): Promise<boolean> {
    return this.call('is_enabled');
  }
  setEnabled(value: boolean): Promise<void> {
    return this.call('set_enabled', { value });
  }
  isChecked(): Promise<boolean> {
    return this.call('is_checked');
  }
  setChecked(value: boolean): Promise<void> {
    return this.call('set_checked', { value });
  }
}

function list(items: MenuItemOptions | MenuItemOptions[]): MenuItemOptions[] {
  return Array.isArray(items) ? items : [items];
}

function prepare(items: MenuItemOptions[], actions: Map<string, (id: string) => void>) {
  return items.map(({ action, ...rest }) => {
    const kind = rest.kind ?? 'normal';
    const id = rest.id ?? `item-${nextItem++}`;
    if (action) actions.set(id, action);
    return { ...rest, kind, id };
  });
}
