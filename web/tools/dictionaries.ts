/**
 * Makes the on-screen keyboard's dictionaries from two Debian packages. A dictionary has a line "reading word" per
 * entry, the commonest first, with a line break before and after each.
 */

import { readFileSync } from 'node:fs';
import { toHiragana } from 'wanakana';

interface Entry {
  reading: string;
  word: string;
  /** The lower, the commoner. */
  rank: number;
}

function dictionaryOf(entries: Entry[]): string {
  const lines = entries.toSorted((a, b) => a.rank - b.rank).map(({ reading, word }) => `${reading} ${word}\n`);
  return ['\n', ...new Set(lines)].join('');
}

/** Names of people, places and companies are five times the rest, and are left out. */
const japaneseWordClasses = [
  ...['Noun', 'Noun.adjv', 'Noun.adverbal', 'Noun.number', 'Noun.verbal'],
  ...['Adj', 'Adverb', 'Postp', 'Prefix', 'Suffix', 'Verb'],
];
/** Uninflected, the dictionary form, and the stem that serves as a noun (焼き). */
const japaneseForms = ['*', '基本形', '連用形'];

/** From mecab-ipadic. The readings are hiragana. */
export function japaneseDictionary(): string {
  const entries = japaneseWordClasses.flatMap((name) => {
    const table = new TextDecoder('euc-jp').decode(readFileSync(`/usr/share/mecab/dic/ipadic/${name}.csv`));
    return table.split('\n').flatMap((line) => {
      const [word = '', , , cost, , , , , , form = '', , katakana] = line.split(',');
      if (!katakana || !japaneseForms.includes(form)) return [];
      const reading = toHiragana(katakana, { convertLongVowelMark: false });
      // What is typed is offered in any case; only particles are needed, to split a phrase at.
      return reading === word && name !== 'Postp' ? [] : { reading, word, rank: Number(cost) };
    });
  });
  return dictionaryOf(entries);
}

/** From rime-data-pinyin-simp. The readings are pinyin without tones or blanks, with v for ü. */
export function chineseDictionary(): string {
  const table = readFileSync('/usr/share/rime-data/pinyin_simp.dict.yaml', 'utf8');
  const entries = [...table.matchAll(/^(\S+)\t([a-z ]+)\t(\d+)$/gm)].map(([, word = '', syllables = '', count]) => ({
    reading: syllables.replaceAll(' ', ''),
    word,
    rank: -Number(count),
  }));
  return dictionaryOf(entries);
}
