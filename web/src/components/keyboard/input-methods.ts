import { assemble, removeLastCharacter } from 'es-hangul';
import { toKana, toKatakana } from 'wanakana';
import { lookUp, type Candidate } from './dictionary';

/** Makes text of several keys. The draft is the text before the caret that further keys may still change. */
export interface InputMethod {
  /** The keys that go into the draft; any other ends it. */
  keys: RegExp;
  type(draft: string, key: string): string;
  erase(draft: string): string;
  /** For a method that offers words in place of the draft. */
  words?: {
    dictionaryPath: string;
    candidates(draft: string, dictionary: string): Candidate[];
  };
}

const dropLast = (draft: string) => draft.slice(0, -1);

export const hangul: InputMethod = {
  keys: /[ㄱ-ㅣ]/,
  type: (draft, key) => assemble([draft, key]),
  erase: removeLastCharacter,
};

/** Romaji turn into hiragana as they are typed. */
export const kana: InputMethod = {
  keys: /[a-zー]/,
  type: (draft, key) => toKana(draft + key, { IMEMode: true }),
  erase: dropLast,
  words: {
    dictionaryPath: '/dialog-data/ja.txt',
    candidates(draft, dictionary) {
      // A last n is held back while a vowel may follow it.
      const reading = draft.replace(/n$/, 'ん');
      return lookUp(dictionary, reading, [reading, toKatakana(reading)]);
    },
  },
};

export const pinyin: InputMethod = {
  keys: /[a-z]/,
  type: (draft, key) => draft + key,
  erase: dropLast,
  words: {
    dictionaryPath: '/dialog-data/zh-CN.txt',
    candidates: (draft, dictionary) => lookUp(dictionary, draft),
  },
};
