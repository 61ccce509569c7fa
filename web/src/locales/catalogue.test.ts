import { IntlMessageFormat } from 'intl-messageformat';
import { expect, test } from 'vitest';
import { localeIds, locales } from './catalogue';
import british from './en-GB';

test('every file of British English is included, and no key hides another', () => {
  const files = import.meta.glob<object>('./en-GB/*.json', { eager: true, import: 'default' });
  expect(Object.values(files).flatMap(Object.keys).sort()).toEqual(Object.keys(british).sort());
});

test.each(localeIds)('%s has exactly the British keys, as valid messages', async (id) => {
  const texts = await locales[id].load();
  expect(Object.keys(texts).sort()).toEqual(Object.keys(british).sort());
  for (const [key, text] of Object.entries(texts)) expect(() => new IntlMessageFormat(text, id), key).not.toThrow();
});
