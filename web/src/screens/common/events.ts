import { optionalText, t, type TextKey } from '~/locales/text.svelte';
import type { CabinetEvent } from '~/rpc/status';
import { alarmTitle } from '~/state/alarms.svelte';

export const eventCategories = ['operation', 'defrost', 'alarm', 'system'] as const;
export type EventCategory = (typeof eventCategories)[number];

export function categoryOf({ ty }: CabinetEvent): EventCategory {
  if (ty === 'alarm') return 'alarm';
  if (ty.includes('defrost')) return 'defrost';
  return ty.startsWith('system') || ty.endsWith('stats-cleared') ? 'system' : 'operation';
}

/** The details of the event type "system", and the words for each. */
const softwareEvents: [details: RegExp, text: TextKey][] = [
  [/^NEW VERSION INSTALLED (?<version>.*)/, 'event.system.installed'],
  [/^UPDATED TO VERSION (?<version>.*)/, 'event.system.updated'],
  [/^UPDATE TO VERSION (?<version>.*) DID NOT START/, 'event.system.rolledBack'],
];

/** These only repeat what the type says. */
const redundantDetails = /by user$|^Defrost calculation and history cleared$|: Completed$/;

function changedBy(user: string): string {
  if (user === 'system') return t('event.bySystem');
  return user === 'local' || user === '' ? t('event.byOperator') : t('event.byUser', { user });
}

/** An event in words. The reasons and figures of the defrost planning are shown as the service wrote them. */
export function describeEvent({ ty, d = '' }: CabinetEvent): { title: string; details?: string } {
  if (ty === 'alarm') return { title: alarmTitle({ code: Number(d) }), details: t('event.alarm', { code: d }) };

  if (ty === 'system') {
    for (const [pattern, text] of softwareEvents) {
      const match = pattern.exec(d);
      if (match) return { title: t(text, match.groups) };
    }
  }

  const title = optionalText(`event.${ty}`) ?? t('event.unknown', { type: ty });
  if (ty.startsWith('mode.')) {
    const [, program, user] = /^(?:.*?: (.*) \()?User: (.*?)\)?$/.exec(d) ?? [];
    return { title, details: [program, user !== undefined && changedBy(user)].filter(Boolean).join(' · ') };
  }
  if (ty === 'AutoStart') return { title, details: optionalText(`mode.${d.split(' ')[0]?.toLowerCase()}`) };
  if (ty === 'defrost.begin')
    return {
      title,
      details: d ? t(d === 'Natural/Sensor' ? 'storage.defrost.bySensor' : 'storage.defrost.byTime') : '',
    };
  if (d.endsWith(': Aborted')) return { title: t('event.active_defrost.cancel') };
  return { title, details: redundantDetails.test(d) ? undefined : d };
}
