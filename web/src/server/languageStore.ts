// The transcription language, per user. A read that finishes after its user signed out (or another
// user signed in) is dropped.
import { create } from 'zustand';

import { DEFAULT_LANGUAGE } from '../lib/languages';
import { settingsStore } from './settingsStore';

const LEGACY_KEY = 'preferredLanguage';
const userKey = (userId: string) => `preferredLanguage:${userId}`;

interface LanguageState {
  language: string;
  userId: string | null;
  hydrated: boolean;
  hydrate(userId?: string | number | null): Promise<void>;
  setLanguage(language: string): Promise<void>;
  reset(): void;
}

export const useLanguageStore = create<LanguageState>((set, get) => ({
  language: DEFAULT_LANGUAGE,
  userId: null,
  hydrated: false,

  async hydrate(userId) {
    const key = userId === undefined || userId === null || userId === '' ? null : String(userId);
    set({ language: DEFAULT_LANGUAGE, userId: key, hydrated: key === null });
    if (key === null) return;
    try {
      if ((await settingsStore.get(LEGACY_KEY)) !== undefined) await settingsStore.delete(LEGACY_KEY);
      const stored = await settingsStore.get<string | null>(userKey(key));
      if (get().userId === key) set({ language: stored ?? DEFAULT_LANGUAGE, hydrated: true });
    } catch (err) {
      console.error('[language] failed to load preferred language:', err);
      if (get().userId === key) set({ hydrated: true });
    }
  },

  async setLanguage(language) {
    set({ language });
    const { userId } = get();
    if (userId === null) {
      console.warn('[language] no signed-in account; language kept for this session only');
      return;
    }
    try {
      await settingsStore.set(userKey(userId), language);
    } catch (err) {
      console.error('[language] failed to persist preferred language:', err);
    }
  },

  reset() {
    set({ language: DEFAULT_LANGUAGE, userId: null, hydrated: true });
  },
}));
