/** Dates and times as the operator reads them: in the locale's form and in the cabinet's zone, not the browser's. */

import { locale, t } from '~/locales/text.svelte';
import { clock } from '~/state/clock.svelte';
import { dateFormat, type DateFormat } from './intl';
import { addDays, day, hour, minute, utcMidnight, wallTime } from './zone';

const styles = {
  time: { timeStyle: 'short' },
  timeWithSeconds: { timeStyle: 'medium' },
  weekday: { weekday: 'long' },
  shortWeekday: { weekday: 'short' },
  dayAndMonth: { day: 'numeric', month: 'short' },
  month: { month: 'long', year: 'numeric' },
  shortDate: { weekday: 'short', day: 'numeric', month: 'short' },
  date: { dateStyle: 'medium' },
  longDate: { dateStyle: 'full' },
  dateTime: { dateStyle: 'medium', timeStyle: 'short' },
} satisfies Record<string, Intl.DateTimeFormatOptions>;

type Style = keyof typeof styles;

const formats = new Map<string, DateFormat>();

function formatter(style: Style, timeZone: string): DateFormat {
  const key = `${locale.id} ${timeZone} ${style}`;
  let format = formats.get(key);
  if (!format) formats.set(key, (format = dateFormat(locale.id, { ...styles[style], timeZone })));
  return format;
}

/** An instant, given in Unix seconds. */
export function formatTime(time: number, style: Style = 'time'): string {
  return formatter(style, clock.zone).format(time);
}

/** A calendar date, given as 2026-12-24. */
export function formatDate(date: string, style: Style = 'date'): string {
  return formatter(style, 'UTC').format(utcMidnight(date));
}

export function formatTimeOfDay(seconds: number): string {
  return formatter('time', 'UTC').format(seconds);
}

export function usesTwelveHours(): boolean {
  return formatter('time', 'UTC').twelveHours;
}

export function formatWeekday(weekday: number, style: 'weekday' | 'shortWeekday' = 'weekday'): string {
  const aSunday = '2023-01-01';
  return formatDate(addDays(aSunday, weekday), style);
}

/** The weekday numbers in the order of the locale's week. */
export function weekdays(): number[] {
  return Array.from({ length: 7 }, (_, index) => (locale.firstWeekday + index) % 7);
}

/** "Today", "Tomorrow", "Yesterday", or the date. */
export function formatDay(time: number): string {
  const { date } = wallTime(time, clock.zone);
  if (date === clock.today) return t('time.today');
  if (date === addDays(clock.today, 1)) return t('time.tomorrow');
  if (date === addDays(clock.today, -1)) return t('time.yesterday');
  return formatDate(date, 'shortDate');
}

/** "Tomorrow, 04:30". */
export function formatMoment(time: number): string {
  return t('time.moment', { day: formatDay(time), time: formatTime(time) });
}

/** A length of time in its two largest units: "2 h 15 min". */
export function formatDuration(seconds: number): string {
  if (seconds > 0 && seconds < minute) return `${Math.round(seconds)}\u00a0${t('unit.seconds')}`;
  const total = Math.max(0, Math.round(seconds / minute)) * minute;
  const parts: [number, string][] =
    total >= 2 * day
      ? [
          [Math.floor(total / day), t('unit.days')],
          [Math.floor((total % day) / hour), t('unit.hours')],
        ]
      : [
          [Math.floor(total / hour), t('unit.hours')],
          [(total % hour) / minute, t('unit.minutes')],
        ];
  const shown = total ? parts.filter(([count]) => count > 0) : parts.slice(1);
  return shown.map((part) => part.join('\u00a0')).join(' ');
}

/** A running clock: "1:05:09", "5:09". */
export function formatCountdown(seconds: number): string {
  const left = Math.max(0, Math.ceil(seconds));
  const twoDigits = (count: number) => String(count).padStart(2, '0');
  const minutes = Math.floor((left % hour) / minute);
  const head = left >= hour ? `${Math.floor(left / hour)}:${twoDigits(minutes)}` : minutes;
  return `${head}:${twoDigits(left % minute)}`;
}
