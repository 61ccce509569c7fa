/**
 * Chromium has no date and number formats for Icelandic, and would write them the American way. German writes both in
 * the same form, so it stands in, with the Icelandic names put into its dates.
 */

import { wallTime, weekdayOf } from './zone';

const icelandic = 'is-IS';
const standIn = 'de-DE';

const weekdayNames = {
  long: 'sunnudagur mánudagur þriðjudagur miðvikudagur fimmtudagur föstudagur laugardagur'.split(' '),
  short: 'sun. mán. þri. mið. fim. fös. lau.'.split(' '),
};
const monthNames = {
  long: 'janúar febrúar mars apríl maí júní júlí ágúst september október nóvember desember'.split(' '),
  short: 'jan. feb. mar. apr. maí jún. júl. ágú. sep. okt. nóv. des.'.split(' '),
};

/** The locale to ask `Intl` for. */
export const intlLocale = (id: string) => (id === icelandic ? standIn : id);

export interface DateFormat {
  /** Takes Unix seconds. */
  format(time: number): string;
  twelveHours: boolean;
}

export function dateFormat(id: string, options: Intl.DateTimeFormatOptions & { timeZone: string }): DateFormat {
  const intl = new Intl.DateTimeFormat(intlLocale(id), options);
  const twelveHours = intl.resolvedOptions().hour12 ?? false;
  if (id !== icelandic) return { twelveHours, format: (time) => intl.format(time * 1000) };

  const length = options.weekday === 'short' || options.month === 'short' ? 'short' : 'long';
  function format(time: number): string {
    const { date } = wallTime(time, options.timeZone);
    const parts = intl.formatToParts(time * 1000).map(({ type, value }) => {
      if (type === 'weekday') return weekdayNames[length][weekdayOf(date)];
      if (type === 'month' && !/\d/.test(value)) return monthNames[length][new Date(date).getUTCMonth()];
      return value;
    });
    return parts.join('');
  }
  return { twelveHours, format };
}
