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

/** The alarms that nobody has acknowledged yet, and those acknowledged whose fault lasts, newest first. */
class Alarms {
  listed = $state.raw<Alarm[]>([]);
  /** What waits to be acknowledged. */
  readonly waiting = $derived(this.listed.filter((alarm) => !alarm.ack));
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

/** The cabinet's wiring, which it keeps a last good copy of. */
const wiringFile = 'equipment-config.toml';

/**
 * What alarm 901 with a device is about, when it names a file or folder of the memory card rather than the records:
 * the cabinet's folder, which cannot be written; its wiring, on the last good copy or, with none left, on what could
 * be read of it; or another file.
 */
export type CardFault = 'folder' | 'wiring' | 'wiringLost' | 'file';

export function cardFault({ code, dev, text }: Pick<Alarm, 'code' | 'dev' | 'text'>): CardFault | undefined {
  if (code !== recordsInMemory || !dev) return undefined;
  const name = dev.split('/').pop() ?? dev;
  if (name === wiringFile) return text?.includes('no good copy') ? 'wiringLost' : 'wiring';
  return /\.\w+$/.test(name) ? 'file' : 'folder';
}

/** Where the wiring is checked and saved, as the menu names it. */
const wiringPath = () => [t('menu.title'), t('menu.configuration'), t('screen.wiring')].join(' › ');

export function alarmTitle({ code, dev, text }: Pick<Alarm, 'code' | 'dev' | 'text'>): string {
  if (text && alarmGroups.auxiliary.includes(code)) return text;
  switch (cardFault({ code, dev, text })) {
    case 'folder':
      // The same words as the prompt that tells of the same fault.
      return t('prompt.saveFailed');
    case 'wiring':
    case 'wiringLost':
      return t('alarm.901.wiring');
    case 'file':
      return t('alarm.901.file', { file: dev!.split('/').pop()! });
  }
  return optionalText(`alarm.${code}`) ?? t('alarm.unknown', { code: String(code) });
}

/** What the alarm means and what to check. */
export function alarmAdvice({ code, dev, text }: Pick<Alarm, 'code' | 'dev' | 'text'>): string {
  const fault = cardFault({ code, dev, text });
  // The service says in its text whether the card is full, as it says whether the wiring has a good copy.
  if (fault === 'folder') return t('alarm.901.folder.advice', { cause: text?.includes('card is full') ? 'full' : '' });
  if (fault === 'wiring' || fault === 'wiringLost') return t(`alarm.901.${fault}.advice`, { path: wiringPath() });
  if (fault === 'file') return t('alarm.901.file.advice');
  const key = alarmGroups.auxiliary.includes(code) ? 'alarm.auxiliary.advice' : `alarm.${code}.advice`;
  return optionalText(key) ?? t('alarm.unknown.advice');
}

/** The service's own words on the alarm, where the advice does not already say it in the operator's. */
export function alarmDetail(alarm: Pick<Alarm, 'code' | 'dev' | 'text'>): string | undefined {
  const fault = cardFault(alarm);
  if (!alarm.text || (fault && fault !== 'file') || alarm.text === alarmTitle(alarm)) return undefined;
  return alarm.text;
}

/**
 * Red while a fault that touches the climate lasts, amber for the rest. A card that cannot be written, or a wiring
 * kept on its last good copy, leaves the climate as it was.
 */
export function alarmTone({ code, dev, text, end }: Pick<Alarm, 'code' | 'dev' | 'text' | 'end'>): 'alarm' | 'warning' {
  if (end !== undefined) return 'warning';
  const fault = cardFault({ code, dev, text });
  if (fault) return fault === 'folder' || fault === 'wiring' ? 'warning' : 'alarm';
  return warnings.includes(code) ? 'warning' : 'alarm';
}

/** The damaged wiring, while the cabinet runs on what it kept of it. */
export function wiringFault(listed: Alarm[]): 'wiring' | 'wiringLost' | undefined {
  for (const alarm of listed) {
    const fault = alarm.end === undefined ? cardFault(alarm) : undefined;
    if (fault === 'wiring' || fault === 'wiringLost') return fault;
  }
  return undefined;
}

/** The tone of a list of alarms is that of its gravest. */
export function tonesOf(listed: Alarm[]): 'alarm' | 'warning' {
  return listed.some((alarm) => alarmTone(alarm) === 'alarm') ? 'alarm' : 'warning';
}
