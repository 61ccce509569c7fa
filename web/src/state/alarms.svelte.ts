import { optionalText, t } from '~/locales/text.svelte';
import type { Alarm } from '~/rpc/status';

export const roomSensorFault = 40;
/** The records of this start are lost at the next. */
export const recordsInMemory = 901;
/** The alarms that put only the records at stake, not the dough, and so are told in amber. */
const warnings = [recordsInMemory];

/** Every alarm code, by the equipment it concerns. */
export const alarmGroups = {
  cooling: [20, 22, 23, 24, 25, 27, 28, 29, 62],
  defrost: [50, 51, 53],
  heating: [30, 33, 34, 35],
  steam: [10, 13, 14, 16, 18],
  sensors: [40, 42, 46, 101, 102],
  cabinet: [1, 3, 60, 103],
  programs: [902, 903, 904, 905, 906, 907, 908],
  controller: [900, 901, 921, 909, 910],
  auxiliary: [1201, 1202, 1203, 1204],
};

/** The alarms that nobody has acknowledged yet, newest first. */
class Alarms {
  listed = $state.raw<Alarm[]>([]);
  #newestSeen = 0;

  isActive(code: number): boolean {
    return this.listed.some((alarm) => alarm.code === code && !alarm.end);
  }

  markSeen(time: number): void {
    this.#newestSeen = Math.max(this.#newestSeen, time);
  }

  /** Answers whether the list holds an alarm that is newer than any seen before. */
  take(listed: Alarm[]): boolean {
    this.listed = listed;
    const newest = Math.max(0, ...listed.map((alarm) => alarm.start));
    const isNews = newest > this.#newestSeen;
    this.markSeen(newest);
    return isNews;
  }
}

export const alarms = new Alarms();

/** Alarm 901 with a device names a file or folder of the memory card that cannot be used, not the records. */
const isCardFile = ({ code, dev }: { code: number; dev?: string }) => code === recordsInMemory && !!dev;

export function alarmTitle({ code, dev, text }: { code: number; dev?: string; text?: string }): string {
  if (text && alarmGroups.auxiliary.includes(code)) return text;
  if (isCardFile({ code, dev })) return t('alarm.901.file', { file: dev! });
  return optionalText(`alarm.${code}`) ?? t('alarm.unknown', { code: String(code) });
}

/** What the alarm means and what to check. */
export function alarmAdvice({ code, dev }: { code: number; dev?: string }): string {
  if (isCardFile({ code, dev })) return t('alarm.901.file.advice');
  const key = alarmGroups.auxiliary.includes(code) ? 'alarm.auxiliary.advice' : `alarm.${code}.advice`;
  return optionalText(key) ?? t('alarm.unknown.advice');
}

/** Red while a fault that touches the climate lasts, amber for the rest. */
export function alarmTone({ code, dev, end }: Pick<Alarm, 'code' | 'dev' | 'end'>): 'alarm' | 'warning' {
  return end === undefined && (!warnings.includes(code) || isCardFile({ code, dev })) ? 'alarm' : 'warning';
}

/** The tone of a list of alarms is that of its gravest. */
export function tonesOf(listed: Alarm[]): 'alarm' | 'warning' {
  return listed.some((alarm) => alarmTone(alarm) === 'alarm') ? 'alarm' : 'warning';
}
