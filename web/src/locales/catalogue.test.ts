import { readdirSync, readFileSync } from 'node:fs';
import { IntlMessageFormat } from 'intl-messageformat';
import { describe, expect, test } from 'vitest';
import { loadCatalogue, localeIds, locales, type TextKey } from './catalogue';
import british from './en-GB';

type Elements = ReturnType<IntlMessageFormat['getAst']>;
const literal = 0;

const keys = Object.keys(british).sort() as TextKey[];

/** The elements of a message, with those inside its branches. Throws if it is malformed. */
function elementsOf(text: string): Elements {
  const flatten = (elements: Elements): Elements =>
    elements.flatMap((element) => [
      element,
      ...('options' in element ? Object.values(element.options).flatMap((branch) => flatten(branch.value)) : []),
    ]);
  return flatten(new IntlMessageFormat(text, 'en', {}, { ignoreTag: true }).getAst());
}

function placeholdersOf(text: string): string {
  const names = elementsOf(text).flatMap((element) =>
    element.type !== literal && 'value' in element ? [element.value] : [],
  );
  return [...new Set(names)].sort().join();
}

/** The plural forms that counting needs in a language; fractions and millions do not occur. */
function pluralFormsOf(id: string): string[] {
  const rules = new Intl.PluralRules(id);
  return [...new Set(Array.from({ length: 200 }, (_, count) => rules.select(count)))];
}

function faultOf(text: string, english: string, id: string, pluralForms: string[]): string | undefined {
  try {
    if (!text.trim()) return 'is empty';
    if (placeholdersOf(text) !== placeholdersOf(english)) return `must have the placeholders of "${english}"`;
    if (elementsOf(text).some((part) => 'pluralType' in part && !pluralForms.every((form) => form in part.options)))
      return `needs the plural forms ${pluralForms.join(', ')}`;
    const words = english.replace(/\{\w+\}/g, '').match(/\b[a-z]{2,}\b/g) ?? [];
    if (!id.startsWith('en-') && text === english && words.length > 2) return 'is not translated';
  } catch (error) {
    return `is malformed: ${error}`;
  }
}

function topicsIn(folder: string): Record<string, string> {
  const path = `public/help/${folder}`;
  return Object.fromEntries(
    readdirSync(path).map((file) => [file.replace(/\.md$/, ''), readFileSync(`${path}/${file}`, 'utf8')]),
  );
}

/** Every help topic, with the keys of its menu path. */
const menuPaths: Record<string, string[]> = { menu: ['menu.title'] };
for (const mode of ['auto', 'storage', 'proofing', 'standby'])
  menuPaths[`mode-${mode}`] = ['shell.home', `mode.${mode}`];
for (const file of ['entries', 'technician-entries']) {
  const source = readFileSync(`src/screens/menu/${file}.ts`, 'utf8');
  for (const [, id, group] of source.matchAll(/id: '(\w+)',\s+group: '(\w+)'/g))
    menuPaths[id!] = ['menu.title', `menu.${group}`, `screen.${id}`];
}

test('every file of British English is included, and no key hides another', () => {
  const files = import.meta.glob<object>('./en-GB/*.json', { eager: true, import: 'default' });
  expect(Object.values(files).flatMap(Object.keys).sort()).toEqual(keys);
});

describe.each(localeIds)('%s', (id) => {
  test('has exactly the British keys, as sound messages with the same placeholders', async () => {
    const texts = await loadCatalogue(id);
    const pluralForms = pluralFormsOf(id);
    const faults = Object.keys({ ...british, ...texts }).flatMap((name) => {
      const key = name as TextKey;
      if (!(key in texts)) return `${key} is missing`;
      if (!(key in british)) return `${key} is surplus`;
      const fault = faultOf(texts[key], british[key], id, pluralForms);
      return fault ? `${key} ${fault}` : [];
    });
    expect(faults).toEqual([]);
  });

  test('has a help topic for every screen, opening with its menu path', async () => {
    const texts = await loadCatalogue(id);
    const topics = { ...(id.startsWith('en-') && topicsIn('en')), ...topicsIn(locales[id].help) };
    expect(Object.keys(topics).sort()).toEqual(Object.keys(menuPaths).sort());
    for (const [topic, path] of Object.entries(menuPaths)) {
      const [heading, body] = topics[topic]!.split('\n\n');
      expect(heading).toBe(`# ${path.map((key) => texts[key as TextKey]).join(' › ')}`);
      expect(body, topic).toBeTruthy();
    }
  });
});
