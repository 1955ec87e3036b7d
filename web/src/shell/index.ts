export { Channel, currentLabel, invoke, pageConfig, setShellBackend } from './core';
export type { InvokeArgs, InvokeOptions, PageConfig, ShellBackend, ShellEvent } from './core';
export { emit, emitTo, listen, once } from './event';
export type { UnlistenFn } from './event';
export { AppWindow, CloseRequestedEvent, getCurrentWindow } from './window';
export * as app from './app';
export * as process from './process';
