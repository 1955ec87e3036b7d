import { afterEach, describe, expect, it } from 'vitest';

import { installShellDouble, type ShellDouble } from './double';
import { getCurrent, onOpenUrl } from './deepLink';
import { Image } from './image';
import { Menu } from './menu';
import { sendNotification } from './notification';
import { TrayIcon, type TrayIconEvent } from './tray';
import { check } from './updater';
import { AppWindow, getCurrentWindow } from './window';
import * as autostart from './autostart';

let double: ShellDouble;
afterEach(() => double?.restore());

describe('tray and menu', () => {
  it('delivers icon events to the action and menu clicks to the item that was clicked', async () => {
    double = installShellDouble();
    const clicked: string[] = [];
    const menu = await Menu.new({
      items: [
        { id: 'show', text: 'Show', action: (id) => clicked.push(id) },
        { id: 'toggle-floater', text: 'Show/hide floating widget', action: (id) => clicked.push(id) },
        { text: 'no id given', action: () => clicked.push('generated') },
      ],
    });
    const events: TrayIconEvent[] = [];
    const tray = await TrayIcon.new({ id: 'main-tray', menu, showMenuOnLeftClick: false, action: (e) => events.push(e) });

    expect(double.trays()).toMatchObject([{ id: 'main-tray', menu: menu.rid, showMenuOnLeftClick: false }]);
    const items = double.menuItems(menu.rid);
    expect(items.map((i) => i.text)).toEqual(['Show', 'Show/hide floating widget', 'no id given']);
    expect(new Set(items.map((i) => i.id)).size).toBe(3);

    double.clickMenuItem('toggle-floater');
    double.clickMenuItem(items[2].id);
    expect(clicked).toEqual(['toggle-floater', 'generated']);

    double.clickTray('main-tray');
    double.clickTray('main-tray', { button: 'Right' });
    expect(events.map((e) => [e.type, e.button, e.buttonState])).toEqual([
      ['Click', 'Left', 'Up'],
      ['Click', 'Right', 'Up'],
    ]);

    await tray.close();
    double.clickTray('main-tray');
    expect(events).toHaveLength(2);
    expect(double.trays()).toEqual([]);
  });

  it('a failed tray set-up rejects with the reason and a later try can succeed', async () => {
    double = installShellDouble();
    double.setTrayAvailable(false);
    await expect(TrayIcon.new({ id: 't' })).rejects.toMatch(/StatusNotifierWatcher/);
    double.setTrayAvailable(true);
    await expect(TrayIcon.new({ id: 't' })).resolves.toBeInstanceOf(TrayIcon);
  });

  it('sends pixels as a plain list and an image by its id', async () => {
    double = installShellDouble();
    const img = await Image.new(new Uint8Array([1, 2, 3, 4]), 1, 1);
    expect(double.callsTo('plugin:image|new')[0].args).toEqual({ rgba: [1, 2, 3, 4], width: 1, height: 1 });
    await TrayIcon.new({ id: 'a', icon: img });
    await TrayIcon.new({ id: 'b', icon: { rgba: [9, 9, 9, 9], width: 1, height: 1 } });
    expect(double.trays().map((t) => t.icon)).toEqual([img.rid, { rgba: [9, 9, 9, 9], width: 1, height: 1 }]);
  });
});

describe('deep links', () => {
  it('gives the start-up link and every later one until unlistened', async () => {
    double = installShellDouble({ deepLinks: ['vevuriviru://share/abc'] });
    expect(await getCurrent()).toEqual(['vevuriviru://share/abc']);
    const got: string[][] = [];
    const unlisten = await onOpenUrl((urls) => got.push(urls));
    double.openUrls(['zivadazizu://action-items?bucket=overdue']);
    unlisten();
    double.openUrls(['vevuriviru://share/late']);
    expect(got).toEqual([['zivadazizu://action-items?bucket=overdue']]);
    expect(await getCurrent()).toEqual(['vevuriviru://share/late']);
  });
});

describe('windows', () => {
  it('set_size reaches the named window and its resize listeners; an unknown label gives null', async () => {
    double = installShellDouble({ label: 'floater' });
    const sizes: unknown[] = [];
    await getCurrentWindow().onResized((s) => sizes.push(s));
    await getCurrentWindow().setSize({ width: 190, height: 48 });
    expect(double.callsTo('plugin:window|set_size')[0].args).toEqual({ label: 'floater', width: 190, height: 48 });
    expect(sizes).toEqual([{ width: 190, height: 48 }]);
    expect(await AppWindow.getByLabel('floater')).toBeInstanceOf(AppWindow);
    expect(await AppWindow.getByLabel('nope')).toBeNull();
  });
});

describe('main-only plugins', () => {
  it('updates: none, one with its events, install refused; the floater is refused', async () => {
    double = installShellDouble();
    // The progress channel of the latest download, and a message on it as the native side sends one.
    const lateProgress = () => {
      const { onEvent } = double.callsTo('plugin:updater|download').at(-1)!.args as { onEvent: { __channel__: number } };
      double.sendToChannel(onEvent.__channel__, { event: 'Progress', data: { chunkLength: 1 } });
    };
    expect(await check()).toBeNull();
    double.setUpdate({ version: '1.0.3', notes: 'fixes' });
    const update = await check();
    expect(update).toMatchObject({ version: '1.0.3', currentVersion: '1.0.2', body: 'fixes' });
    const events: string[] = [];
    await update!.download((e) => events.push(e.event));
    expect(events).toEqual(['Started', 'Progress', 'Finished']);
    // Once the download has settled its channel is closed: a late message reaches nobody.
    lateProgress();
    expect(events).toEqual(['Started', 'Progress', 'Finished']);
    await expect(update!.install()).rejects.toMatch(/not supported on Linux/);

    // A refused download rejects with the native side's value as it is, and stops listening too.
    const refusal = 'refused by the native side';
    double.setUpdate({ version: '1.0.3', downloadError: refusal });
    const afterRefusal: string[] = [];
    await expect((await check())!.download((e) => afterRefusal.push(e.event))).rejects.toBe(refusal);
    lateProgress();
    expect(afterRefusal).toEqual([]);

    double.setLabel('floater');
    await expect(check()).rejects.toMatch(/not allowed/);
    await expect(autostart.enable()).rejects.toMatch(/not allowed/);
  });

  it('notifications carry title and body', async () => {
    double = installShellDouble();
    await sendNotification({ title: 'Saved', body: 'Your recording is saved.' });
    await sendNotification('Only a title');
    expect(double.notifications).toEqual([
      { title: 'Saved', body: 'Your recording is saved.' },
      { title: 'Only a title', body: undefined },
    ]);
  });
});
