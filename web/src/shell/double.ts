// An in-memory stand-in for the native side, for unit tests and browser tests of the page.
// Commands are answered by handlers the test sets; events and channel messages are delivered
// exactly as the native side would deliver them.
import {
  dispatchEvent,
  nativeBackend,
  receive,
  setShellBackend,
  type InvokeArgs,
  type InvokeOptions,
  type PageConfig,
  type ShellBackend,
} from './core';
import { createMemoryDesktop, installDesktopHandlers, type MemoryDesktop } from './doubleDesktop';

export type { DoubleHttpAnswer, DoubleHttpHandler, DoubleHttpRequest, MemoryDesktop } from './doubleDesktop';

export interface RecordedCall {
  cmd: string;
  args: InvokeArgs | undefined;
  options: InvokeOptions | undefined;
}

type Handler = (args: InvokeArgs | undefined, options: InvokeOptions | undefined) => unknown;

/** A window as the double keeps it. */
export interface DoubleWindow {
  visible: boolean;
  minimized: boolean;
  focused: boolean;
  alwaysOnTop: boolean;
  size: { width: number; height: number };
}

export interface DoubleMenuItem {
  id: string;
  kind: string;
  text: string;
  enabled: boolean;
  checked: boolean;
}

export interface DoubleTray {
  rid: number;
  id: string;
  menu: number | null;
  tooltip?: string;
  title?: string;
  visible: boolean;
  showMenuOnLeftClick: boolean;
  icon: unknown;
}

/** What the double's update server offers: nothing, an update, or a failure text. */
export type DoubleUpdate =
  | null
  | { version: string; notes?: string; pub_date?: string; downloadError?: string }
  | { checkError: string };

export interface ShellDouble {
  readonly calls: RecordedCall[];
  /** Answers `cmd` with what the handler returns (or throws). */
  handle(cmd: string, handler: Handler): void;
  /** Calls made so far to one command. */
  callsTo(cmd: string): RecordedCall[];
  /** An event as the native side (or another window, by `source`) sends it. */
  emitFromNative(event: string, payload: unknown, source?: string): void;
  /** A message on a channel, as the native side sends it (bytes arrive as an ArrayBuffer). */
  sendToChannel(id: number, message: unknown): void;
  setLabel(label: string): void;
  restore(): void;

  // ---- the desktop, as the native side would keep it ----
  /** Window state by label ("main" shown, "floater" hidden, as at start-up). */
  readonly windows: Map<string, DoubleWindow>;
  /** Notifications shown so far. */
  readonly notifications: Array<{ title: string; body?: string }>;
  /** Tray icons and menus the page made. */
  trays(): DoubleTray[];
  menuItems(rid: number): DoubleMenuItem[];
  /** A mouse event on a tray icon (a left click, unless told otherwise). */
  clickTray(id: string, event?: Partial<{ type: string; button: string; buttonState: string }>): void;
  /** A click on a menu item, as the desktop's menu reports it. */
  clickMenuItem(itemId: string): void;
  /** A later launch handing over its links ("deep-link://new-url"). */
  openUrls(urls: string[]): void;
  autostartEnabled(): boolean;
  setUpdate(update: DoubleUpdate): void;
  /** Makes the next tray creation fail as it does where no desktop shows tray icons. */
  setTrayAvailable(available: boolean): void;
  /** The in-memory machine behind the fs, store, path, dialog, opener, credentials and http
   *  commands: files, stores, queued dialog answers, the keyring entry, the HTTP handler. */
  readonly system: MemoryDesktop;
}

export function installShellDouble(
  init: { label?: string; config?: Partial<PageConfig>; deepLinks?: string[] | null } = {},
): ShellDouble {
  let label = init.label ?? 'main';
  const config: PageConfig = {
    apiBaseUrl: 'http://127.0.0.1:9/api',
    webBaseUrl: 'http://127.0.0.1:9',
    streamingUrl: 'ws://127.0.0.1:9/v1/listen',
    contactEmail: 'help@support.test',
    devBuild: true,
    testHooks: true,
    ...init.config,
  };
  const calls: RecordedCall[] = [];
  const handlers = new Map<string, Handler>();

  handlers.set('plugin:event|listen', () => null);
  handlers.set('plugin:event|unlisten', () => null);
  handlers.set('plugin:event|emit', (args) => {
    const a = args as { event: string; payload: unknown };
    dispatchEvent({ event: a.event, payload: a.payload, source: label });
    return null;
  });
  handlers.set('plugin:event|emit_to', (args) => {
    const a = args as { target: string; event: string; payload: unknown };
    if (a.target === label) dispatchEvent({ event: a.event, payload: a.payload, source: label });
    return null;
  });

  const desktop = installDesktop(handlers, () => label, init.deepLinks ?? null);
  const system = createMemoryDesktop();
  installDesktopHandlers(
    (cmd, handler) => handlers.set(cmd, handler as Handler),
    (cmd) => handlers.get(cmd) as never,
    system,
  );

  const backend: ShellBackend = {
    async invoke<T>(cmd: string, args: InvokeArgs | undefined, options: InvokeOptions | undefined): Promise<T> {
      // Arguments cross a JSON boundary in the real transport; channels become references.
      const sent =
        args instanceof Uint8Array || args instanceof ArrayBuffer
          ? new Uint8Array(args).slice()
          : JSON.parse(JSON.stringify(args ?? {}));
      calls.push({ cmd, args: sent, options });
      const handler = handlers.get(cmd);
      if (!handler) throw `command ${cmd} not found`;
      return (await handler(sent, options)) as T;
    },
    label: () => label,
    config: () => config,
  };
  setShellBackend(backend);

  return {
    calls,
    handle: (cmd, handler) => void handlers.set(cmd, handler),
    callsTo: (cmd) => calls.filter((c) => c.cmd === cmd),
    emitFromNative: (event, payload, source = '') => dispatchEvent({ event, payload, source }),
    sendToChannel: (id, message) => {
      if (message instanceof ArrayBuffer || message instanceof Uint8Array) {
        const bytes = message instanceof Uint8Array ? message : new Uint8Array(message);
        let bin = '';
        for (const b of bytes) bin += String.fromCharCode(b);
        receive([['b', id, btoa(bin)]]);
      } else {
        receive([['j', id, message]]);
      }
    },
    setLabel: (l) => {
      label = l;
    },
    restore: () => setShellBackend(nativeBackend),
    ...desktop,
    system,
  };
}

type DesktopPart = Pick<
  ShellDouble,
  | 'windows'
  | 'notifications'
  | 'trays'
  | 'menuItems'
  | 'clickTray'
  | 'clickMenuItem'
  | 'openUrls'
  | 'autostartEnabled'
  | 'setUpdate'
  | 'setTrayAvailable'
>;

interface ChannelRef {
  __channel__: number;
}

// Window, tray, menu, notification, deep-link, launch-at-login and updater commands, answered
// from state kept here with the native side's rules (sizes, events, refusals).
function installDesktop(handlers: Map<string, Handler>, label: () => string, deepLinks: string[] | null): DesktopPart {
  const windows = new Map<string, DoubleWindow>([
    ['main', { visible: true, minimized: false, focused: true, alwaysOnTop: false, size: { width: 1000, height: 700 } }],
    ['floater', { visible: false, minimized: false, focused: false, alwaysOnTop: true, size: { width: 220, height: 72 } }],
  ]);
  const notifications: Array<{ title: string; body?: string }> = [];
  const menus = new Map<number, { items: DoubleMenuItem[]; handler?: ChannelRef }>();
  const trays = new Map<number, DoubleTray & { handler?: ChannelRef }>();
  const images = new Set<number>();
  let nextRid = 1;
  let currentLinks = deepLinks;
  let autostart = false;
  let update: DoubleUpdate = null;
  let trayAvailable = true;

  const obj = (args: InvokeArgs | undefined) => (args ?? {}) as Record<string, unknown>;
  const win = (args: InvokeArgs | undefined) => {
    const l = (obj(args).label as string | undefined) ?? label();
    const w = windows.get(l);
    if (!w) throw `window not found: ${l}`;
    return { l, w };
  };
  const windowEvent = (l: string, event: string, payload: unknown) => dispatchEvent({ event, payload, source: l });
  const on = (cmd: string, fn: Handler) => handlers.set(cmd, fn);

  on('plugin:window|get_all_windows', () => [...windows.keys()]);
  on('plugin:window|show', (a) => void (win(a).w.visible = true));
  on('plugin:window|hide', (a) => {
    const { w } = win(a);
    w.visible = false;
    w.focused = false;
  });
  on('plugin:window|set_focus', (a) => {
    const { l, w } = win(a);
    for (const [other, o] of windows) {
      if (other !== l && o.focused) {
        o.focused = false;
        windowEvent(other, 'window://focus', false);
      }
    }
    if (w.visible && !w.minimized && !w.focused) {
      w.focused = true;
      windowEvent(l, 'window://focus', true);
    }
  });
  on('plugin:window|unminimize', (a) => {
    const { l, w } = win(a);
    if (w.minimized) {
      w.minimized = false;
      windowEvent(l, 'window://resized', w.size);
    }
  });
  on('plugin:window|is_visible', (a) => win(a).w.visible);
  on('plugin:window|is_minimized', (a) => win(a).w.minimized);
  on('plugin:window|is_focused', (a) => win(a).w.focused);
  on('plugin:window|is_always_on_top', (a) => win(a).w.alwaysOnTop);
  on('plugin:window|set_always_on_top', (a) => void (win(a).w.alwaysOnTop = !!obj(a).value));
  on('plugin:window|inner_size', (a) => ({ ...win(a).w.size }));
  on('plugin:window|outer_size', (a) => ({ ...win(a).w.size }));
  on('plugin:window|title', (a) => (win(a), 'VevurIviru'));
  on('plugin:window|start_dragging', (a) => void win(a));
  on('plugin:window|set_size', (a) => {
    const { l, w } = win(a);
    const { width, height } = obj(a) as { width: number; height: number };
    if (!(width >= 1 && height >= 1)) throw 'invalid args `width` for command `set_size`: expected a positive width and height';
    w.size = { width: Math.round(width), height: Math.round(height) };
    windowEvent(l, 'window://resized', { ...w.size });
  });
  on('plugin:window|destroy', (a) => void windows.delete(win(a).l));

  on('plugin:deep-link|get_current', () => currentLinks);

  on('plugin:image|new', () => {
    const rid = nextRid++;
    images.add(rid);
    return rid;
  });
  on('plugin:menu|new', (a) => {
    const rid = nextRid++;
    const { items, handler } = obj(a) as { items: DoubleMenuItem[]; handler?: ChannelRef };
    menus.set(rid, { items: items.map(menuItem), handler });
    return rid;
  });
  on('plugin:menu|append', (a) => {
    const { rid, items } = obj(a) as { rid: number; items: DoubleMenuItem[] };
    menuOf(rid).items.push(...items.map(menuItem));
  });
  on('plugin:menu|items', (a) => menuOf(obj(a).rid as number).items.map((i) => ({ ...i })));
  on('plugin:menu|set_text', (a) => {
    const { rid, id, value } = obj(a) as { rid: number; id: string; value: string };
    const item = menuOf(rid).items.find((i) => i.id === id);
    if (!item) throw `no menu item "${id}"`;
    item.text = value;
  });
  on('plugin:tray|new', (a) => {
    if (!trayAvailable) {
      throw 'could not create the tray icon: no StatusNotifierWatcher answers on the session bus, so this desktop shows no tray icons';
    }
    const o = obj(a) as Record<string, unknown>;
    const rid = nextRid++;
    const id = (o.id as string | undefined) ?? 'com.lomarte.quorbel-desktop';
    if ([...trays.values()].some((t) => t.id === id)) throw `a tray icon with the id "${id}" exists already`;
    if (o.menu != null) menuOf(o.menu as number);
    trays.set(rid, {
      rid,
      id,
      menu: (o.menu as number | null) ?? null,
      tooltip: o.tooltip as string | undefined,
      title: o.title as string | undefined,
      visible: true,
      showMenuOnLeftClick: !!o.showMenuOnLeftClick,
      icon: o.icon ?? null,
      handler: o.handler as ChannelRef | undefined,
    });
    return { rid, id };
  });
  const traySetter = (field: keyof DoubleTray) => (a: InvokeArgs | undefined) => {
    const { rid, value } = obj(a) as { rid: number; value: unknown };
    const t = trays.get(rid);
    if (!t) throw 'no such tray icon';
    (t as unknown as Record<string, unknown>)[field] = value;
  };
  on('plugin:tray|set_icon', traySetter('icon'));
  on('plugin:tray|set_menu', traySetter('menu'));
  on('plugin:tray|set_tooltip', traySetter('tooltip'));
  on('plugin:tray|set_title', traySetter('title'));
  on('plugin:tray|set_visible', traySetter('visible'));
  on('plugin:tray|set_show_menu_on_left_click', traySetter('showMenuOnLeftClick'));
  on('plugin:tray|get_by_id', (a) => [...trays.values()].find((t) => t.id === obj(a).id)?.rid ?? null);
  on('plugin:resources|close', (a) => {
    const rid = obj(a).rid as number;
    trays.delete(rid);
    menus.delete(rid);
    images.delete(rid);
  });

  on('plugin:notification|is_permission_granted', () => true);
  on('plugin:notification|request_permission', () => 'granted');
  on('plugin:notification|permission_state', () => 'granted');
  on('plugin:notification|notify', (a) => {
    const { options } = obj(a) as { options: { title: string; body?: string } };
    notifications.push({ title: options.title, body: options.body });
    return notifications.length;
  });

  // Launch at login, updates and the first-screen report are the main window's alone, as in the
  // native grants.
  const mainOnly = (cmd: string, fn: Handler) =>
    on(cmd, (a, o) => {
      if (label() !== 'main') throw `${cmd} not allowed on window "${label()}"`;
      return fn(a, o);
    });
  mainOnly('plugin:window|first_screen_shown', () => null);
  mainOnly('plugin:autostart|enable', () => void (autostart = true));
  mainOnly('plugin:autostart|disable', () => void (autostart = false));
  mainOnly('plugin:autostart|is_enabled', () => autostart);
  mainOnly('plugin:updater|check', () => {
    if (update && 'checkError' in update) throw update.checkError;
    if (!update) return null;
    return {
      rid: nextRid++,
      currentVersion: '1.0.2',
      version: update.version,
      date: update.pub_date ?? null,
      body: update.notes ?? null,
      rawJson: { ...update },
    };
  });
  mainOnly('plugin:updater|download', (a) => {
    const { onEvent } = obj(a) as { onEvent?: ChannelRef };
    const u = update && !('checkError' in update) ? update : null;
    if (u?.downloadError) throw u.downloadError;
    if (onEvent) {
      receive([['j', onEvent.__channel__, { event: 'Started', data: { contentLength: 4 } }]]);
      receive([['j', onEvent.__channel__, { event: 'Progress', data: { chunkLength: 4 } }]]);
      receive([['j', onEvent.__channel__, { event: 'Finished' }]]);
    }
    return null;
  });
  const noInstall = () => {
    throw 'installing updates is not supported on Linux: install the new version with the system\'s package manager';
  };
  mainOnly('plugin:updater|install', noInstall);
  mainOnly('plugin:updater|download_and_install', noInstall);

  function menuItem(i: Partial<DoubleMenuItem>): DoubleMenuItem {
    return { id: i.id ?? '', kind: i.kind ?? 'normal', text: i.text ?? '', enabled: i.enabled ?? true, checked: i.checked ?? false };
  }
  function menuOf(rid: number) {
    const m = menus.get(rid);
    if (!m) throw 'no such menu';
    return m;
  }

  return {
    windows,
    notifications,
    trays: () => [...trays.values()].map(({ handler: _h, ...t }) => t),
    menuItems: (rid) => menuOf(rid).items.map((i) => ({ ...i })),
    clickTray: (id, event = {}) => {
      const t = [...trays.values()].find((x) => x.id === id);
      if (!t?.handler) return;
      const message = {
        type: 'Click',
        id,
        position: { x: 0, y: 0 },
        rect: { position: { x: 0, y: 0 }, size: { width: 0, height: 0 } },
        button: 'Left',
        buttonState: 'Up',
        ...event,
      };
      receive([['j', t.handler.__channel__, message]]);
    },
    clickMenuItem: (itemId) => {
      for (const m of menus.values()) {
        const item = m.items.find((i) => i.id === itemId);
        if (item && item.enabled && m.handler) receive([['j', m.handler.__channel__, { id: itemId }]]);
      }
    },
    openUrls: (urls) => {
      currentLinks = urls;
      dispatchEvent({ event: 'deep-link://new-url', payload: urls, source: '' });
    },
    autostartEnabled: () => autostart,
    setUpdate: (u) => {
      update = u;
    },
    setTrayAvailable: (available) => {
      trayAvailable = available;
    },
  };
}
