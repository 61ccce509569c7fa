import type { LocaleId } from '~/locales/catalogue';
import { hangul, kana, pinyin, type InputMethod } from './input-methods';

/** A page of keys. */
export interface Layout {
  /** On the key that shows the page. */
  face: string;
  /** A string per row, a character per key. */
  rows: string[];
  /** What Shift makes of a key, where that is not its upper case. */
  shifted?: Record<string, string>;
  method?: InputMethod;
}

const digits = '1234567890';
const latin = (...rows: string[]): Layout => ({ face: 'abc', rows });
const qwerty = [digits, 'qwertyuiop', "asdfghjkl'", 'zxcvbnm,.-'];
const nordic = (top: string, middle: string, bottom = '', ...more: string[]) =>
  latin(digits, `qwertyuiop${top}`, `asdfghjkl${middle}`, `zxcvbnm${bottom}',.-`, ...more);

const latinLayouts: Partial<Record<LocaleId, Layout>> = {
  'cs-CZ': latin(digits, 'qwertzuiop', "asdfghjkl'", 'yxcvbnm,.-', 'áčďéěíňóřšťúůýž'),
  'da-DK': nordic('å', 'æø'),
  'de-DE': latin(`${digits}ß`, 'qwertzuiopü', 'asdfghjklöä', "yxcvbnm',.-"),
  'es-ES': latin(digits, 'qwertyuiop', 'asdfghjklñ', 'zxcvbnm,.-', "áéíóúüç¿¡'"),
  'fi-FI': nordic('å', 'öä'),
  'fr-FR': latin(digits, 'azertyuiop', 'qsdfghjklm', "wxcvbn',.-", 'àâçéèêëîïôœùûü'),
  'is-IS': nordic('ð', 'æö', 'þ', 'áéíóúý'),
  'it-IT': latin(...qwerty, 'àèéìòù'),
  'nb-NO': nordic('å', 'øæ'),
  'nl-NL': latin(...qwerty, 'éèêëïöü'),
  'pl-PL': latin(...qwerty, 'ąćęłńóśźż'),
  'sv-SE': nordic('å', 'öä'),
};

const scriptLayouts: Partial<Record<LocaleId, Layout>> = {
  'ja-JP': { face: 'あ', rows: [digits, 'qwertyuiop', 'asdfghjklー', 'zxcvbnm、。・'], method: kana },
  'ko-KR': {
    face: '한',
    rows: [digits, 'ㅂㅈㄷㄱㅅㅛㅕㅑㅐㅔ', 'ㅁㄴㅇㄹㅎㅗㅓㅏㅣ', 'ㅋㅌㅊㅍㅠㅜㅡ,.-'],
    shifted: { ㅂ: 'ㅃ', ㅈ: 'ㅉ', ㄷ: 'ㄸ', ㄱ: 'ㄲ', ㅅ: 'ㅆ', ㅐ: 'ㅒ', ㅔ: 'ㅖ' },
    method: hangul,
  },
  'ru-RU': { face: 'абв', rows: [digits, 'йцукенгшщзхъ', 'фывапролджэё', 'ячсмитьбю,.-'] },
  'zh-CN': { face: '拼音', rows: [digits, 'qwertyuiop', 'asdfghjkl、', 'zxcvbnm，。-'], method: pinyin },
};

const accents: Layout = { face: 'àéø', rows: ['áàâäãåæçčď', 'éèêëěíìîïñ', 'óòôöõøœřšß', 'úùûüůýžþðł'] };

/** With the Latin letters, every printable ASCII character: a Wi-Fi pass phrase may hold any of them. */
const symbols: Layout = { face: '#+=', rows: ['!@#$%^&*()', '+=_/\\|~`"°', ':;?<>[]{}€'] };

/** The pages of a locale's keyboard: its own script if that is not Latin, then the Latin pages. */
export function layoutsOf(id: LocaleId): { script?: Layout; letters: Layout; all: Layout[] } {
  const script = scriptLayouts[id];
  const letters = latinLayouts[id] ?? latin(...qwerty);
  return { script, letters, all: [...(script ? [script] : []), letters, accents, symbols] };
}

export function shiftedKey(layout: Layout, key: string): string {
  const upper = key.toUpperCase();
  // The upper case of ß is two letters.
  return layout.shifted?.[key] ?? (upper.length === 1 ? upper : key);
}
