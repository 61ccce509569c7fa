export interface Candidate {
  word: string;
  /** The end of the reading that the word does not cover. */
  rest: string;
}

const maxCompletions = 6;
/** For each shorter reading; typed alone, it gives all its words. */
const maxPartials = 30;

/**
 * The words of the lines that begin so. The dictionary is searched as the text that it came as ("reading word" on each
 * line, the commonest first): that takes milliseconds, where an index would cost the panel megabytes.
 */
function wordsAt(dictionary: string, beginning: string, limit = Infinity): string[] {
  const words = [];
  const needle = `\n${beginning}`;
  let at = dictionary.indexOf(needle);
  while (at >= 0 && words.length < limit) {
    const end = dictionary.indexOf('\n', at + 1);
    words.push(dictionary.slice(dictionary.indexOf(' ', at) + 1, end));
    at = dictionary.indexOf(needle, end);
  }
  return words;
}

/**
 * What a reading may stand for, the likeliest first: words read exactly so, the given `spellings`, words that it is the
 * beginning of, and words that begin it.
 */
export function lookUp(dictionary: string, reading: string, spellings: string[] = []): Candidate[] {
  const rests = new Map<string, string>();
  const offer = (words: string[], rest = '') => words.forEach((word) => rests.has(word) || rests.set(word, rest));

  offer(wordsAt(dictionary, `${reading} `));
  offer(spellings);
  offer(wordsAt(dictionary, reading, maxCompletions));
  for (let length = reading.length - 1; length > 0; length--)
    offer(wordsAt(dictionary, `${reading.slice(0, length)} `, maxPartials), reading.slice(length));
  return [...rests].map(([word, rest]) => ({ word, rest }));
}
