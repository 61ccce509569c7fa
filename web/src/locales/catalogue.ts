import type british from './en-GB';

/** British English defines the keys. The texts are ICU messages: `{count, plural, one {# alarm} other {# alarms}}`. */
export type Catalogue = typeof british;
export type TextKey = keyof Catalogue;

interface Locale {
  /** In the language itself, so that anyone can find their own. */
  name: string;
  /** 0 is Sunday. */
  firstWeekday: number;
  fahrenheit?: boolean;
  load(): Promise<Catalogue>;
}

const loadBritish = async () => (await import('./en-GB')).default;

/** A variant of English holds only the texts that differ. */
function english(loadDifferences: () => Promise<{ default: Partial<Catalogue> }>) {
  return async (): Promise<Catalogue> => {
    const [base, differences] = await Promise.all([loadBritish(), loadDifferences()]);
    return { ...base, ...differences.default };
  };
}

const table = {
  'en-GB': { name: 'English (UK)', firstWeekday: 1, load: loadBritish },
  'en-US': { name: 'English (US)', firstWeekday: 0, fahrenheit: true, load: english(() => import('./en-US.json')) },
  'en-CA': { name: 'English (Canada)', firstWeekday: 0, load: english(() => import('./en-CA.json')) },
} satisfies Record<string, Locale>;

export type LocaleId = keyof typeof table;
export const locales: Record<LocaleId, Locale> = table;
export const localeIds = Object.keys(locales) as LocaleId[];
export const fallbackLocale: LocaleId = 'en-GB';

export function isLocale(id: string): id is LocaleId {
  return Object.hasOwn(locales, id);
}
