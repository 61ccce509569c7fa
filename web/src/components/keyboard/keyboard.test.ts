import { expect, test } from 'vitest';
import { loadCatalogue, localeIds } from '~/locales/catalogue';
import { chineseDictionary, japaneseDictionary } from '../../../tools/dictionaries';
import { hangul, kana, pinyin, type InputMethod } from './input-methods';
import { layoutsOf, shiftedKey, type Layout } from './layouts';

const typed = (method: InputMethod, keys: string) =>
  [...keys].reduce((draft, key) => (key === '<' ? method.erase(draft) : method.type(draft, key)), '');

const keysOf = (layout: Layout) => [...layout.rows.join('')].flatMap((key) => [key, shiftedKey(layout, key)]);

test.each(localeIds)('%s: the keys give every letter of its texts, and all of ASCII', async (id) => {
  const { all } = layoutsOf(id);
  const direct = new Set(all.filter((layout) => !layout.method).flatMap(keysOf));
  const ascii = Array.from({ length: 94 }, (_, index) => String.fromCharCode(33 + index));
  const texts = Object.values(await loadCatalogue(id)).join('');
  const letters = new Set(texts.match(/\p{Ll}/gu));
  expect([...ascii, ...letters].filter((character) => !direct.has(character))).toEqual([]);
});

test.each([
  [hangul, 'ㄷㅏㄹㄱㅣ', '달기'],
  [hangul, 'ㄱㅗㅏㅈㅏ<<<', '고'],
  [kana, 'kurowassann', 'くろわっさん'],
  [kana, 'keーki', 'けーき'],
  [kana, 'panko<y', 'ぱんy'],
])('draft %#', (method, keys, draft) => {
  expect(typed(method, keys)).toBe(draft);
});

test('the dictionaries offer whole words, completions and the first word of a phrase', { timeout: 60_000 }, () => {
  const dictionaries = new Map([
    [kana, japaneseDictionary()],
    [pinyin, chineseDictionary()],
  ]);
  const cases = [
    [kana, 'kiji', '生地', ''],
    [kana, 'keーki', 'ケーキ', ''],
    [kana, 'buriosshu', 'ブリオッシュ', ''],
    [kana, 'reitoukiji', '冷凍', 'きじ'],
    [kana, 'nopan', 'の', 'ぱん'],
    [pinyin, 'fajiao', '发酵', ''],
    [pinyin, 'mianb', '面包', ''],
    [pinyin, 'lengdongmiantuan', '冷冻', 'miantuan'],
  ] as const;
  for (const [method, keys, word, rest] of cases) {
    const candidates = method.words!.candidates(typed(method, keys), dictionaries.get(method)!);
    expect(candidates.slice(0, 8), keys).toContainEqual({ word, rest });
  }
});
