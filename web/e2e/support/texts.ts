import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const folder = resolve(import.meta.dirname, '../../src/locales');
const read = (path: string): Record<string, string> => JSON.parse(readFileSync(path, 'utf8'));

/** A locale's texts by key, as the page shows them where they take no arguments. */
export type Texts = (key: string) => string;

export function textsOf(locale: string): Texts {
  const british = Object.assign(
    {},
    ...readdirSync(join(folder, 'en-GB'))
      .filter((name) => name.endsWith('.json'))
      .map((name) => read(join(folder, 'en-GB', name))),
  );
  const texts =
    locale === 'en-GB'
      ? british
      : { ...(locale.startsWith('en-') ? british : {}), ...read(join(folder, `${locale}.json`)) };
  return (key) => {
    const text = texts[key];
    if (text === undefined) throw new Error(`${locale} has no text for ${key}`);
    return text;
  };
}
