import { IntlMessageFormat } from 'intl-messageformat';
import { preferences } from '~/state/preferences.svelte';
import {
  fallbackLocale,
  isLocale,
  loadCatalogue,
  locales,
  type Catalogue,
  type LocaleId,
  type TextKey,
} from './catalogue';

export type { TextKey };
export type TextArgs = Record<string, string | number>;

let current = $state.raw({
  id: fallbackLocale,
  texts: {} as Partial<Catalogue>,
  messages: new Map<TextKey, IntlMessageFormat>(),
});

export const locale = {
  get id(): LocaleId {
    return current.id;
  },
  get fahrenheit(): boolean {
    return locales[current.id].fahrenheit ?? false;
  },
  get firstWeekday(): number {
    return locales[current.id].firstWeekday;
  },
};

/** Loads a locale and makes it this browser's own. */
export async function useLocale(wanted: string): Promise<void> {
  const id = isLocale(wanted) ? wanted : fallbackLocale;
  current = { id, texts: await loadCatalogue(id), messages: new Map() };
  preferences.locale = id;
  document.documentElement.lang = id;
}

/** The text for a key in the current language. */
export function t(key: TextKey, args?: TextArgs): string {
  const text = current.texts[key] ?? key;
  if (!text.includes('{')) return text;
  let message = current.messages.get(key);
  if (!message) current.messages.set(key, (message = new IntlMessageFormat(text, current.id, {}, { ignoreTag: true })));
  return String(message.format(args));
}

/** For keys made from what the service sends, and for optional texts such as hints. */
export function optionalText(key: string, args?: TextArgs): string | undefined {
  return Object.hasOwn(current.texts, key) ? t(key as TextKey, args) : undefined;
}
