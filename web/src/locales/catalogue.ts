import type british from './en-GB';

/** British English defines the keys. The texts are ICU messages: `{count, plural, one {# alarm} other {# alarms}}`. */
export type Catalogue = typeof british;
export type TextKey = keyof Catalogue;

interface Locale {
  /** In the language itself, so that anyone can find their own. */
  name: string;
  /** The folder under public/help. */
  help: string;
  /** 0 is Sunday. */
  firstWeekday: number;
  fahrenheit?: boolean;
}

const table = {
  'en-GB': { name: 'English (UK)', help: 'en', firstWeekday: 1 },
  'en-US': { name: 'English (US)', help: 'en-US', firstWeekday: 0, fahrenheit: true },
  'en-CA': { name: 'English (Canada)', help: 'en', firstWeekday: 0 },
  'cs-CZ': { name: 'Čeština', help: 'cs', firstWeekday: 1 },
  'da-DK': { name: 'Dansk', help: 'da', firstWeekday: 1 },
  'de-DE': { name: 'Deutsch', help: 'de', firstWeekday: 1 },
  'es-ES': { name: 'Español', help: 'es', firstWeekday: 1 },
  'fr-FR': { name: 'Français', help: 'fr', firstWeekday: 1 },
  'is-IS': { name: 'Íslenska', help: 'is', firstWeekday: 1 },
  'it-IT': { name: 'Italiano', help: 'it', firstWeekday: 1 },
  'nl-NL': { name: 'Nederlands', help: 'nl', firstWeekday: 1 },
  'nb-NO': { name: 'Norsk', help: 'no', firstWeekday: 1 },
  'pl-PL': { name: 'Polski', help: 'pl', firstWeekday: 1 },
  'fi-FI': { name: 'Suomi', help: 'fi', firstWeekday: 1 },
  'sv-SE': { name: 'Svenska', help: 'sv', firstWeekday: 1 },
  'ru-RU': { name: 'Русский', help: 'ru', firstWeekday: 1 },
  'ja-JP': { name: '日本語', help: 'ja', firstWeekday: 0 },
  'zh-CN': { name: '简体中文', help: 'zh-CN', firstWeekday: 1 },
  'ko-KR': { name: '한국어', help: 'ko', firstWeekday: 0 },
} satisfies Record<string, Locale>;

export type LocaleId = keyof typeof table;
export const locales: Record<LocaleId, Locale> = table;
export const fallbackLocale: LocaleId = 'en-GB';

const files = import.meta.glob<Catalogue>('./*.json', { import: 'default' });

/** The locales that have a catalogue. */
export const localeIds = (Object.keys(locales) as LocaleId[]).filter(
  (id) => id === fallbackLocale || `./${id}.json` in files,
);

export function isLocale(id: string): id is LocaleId {
  return localeIds.includes(id as LocaleId);
}

/** A variant of English holds only the texts that differ from the British; any other language holds them all. */
export async function loadCatalogue(id: LocaleId): Promise<Catalogue> {
  const [base, own] = await Promise.all([
    id.startsWith('en-') ? import('./en-GB') : undefined,
    files[`./${id}.json`]?.(),
  ]);
  return { ...base?.default, ...own } as Catalogue;
}
