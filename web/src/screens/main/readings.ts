import { t } from '~/locales/text.svelte';
import { alarms, roomSensorFault } from '~/state/alarms.svelte';
import { connection } from '~/state/connection.svelte';
import { isFitted } from '~/state/equipment';
import { live } from '~/state/live.svelte';

/** A sensor's value, or the reason why there is none to be trusted. */
export type Reading = { value: number; reason?: never } | { value?: never; reason: string };

export function sensorReading(equipmentId: string, valueId: string): Reading {
  if (!connection.online) return { reason: t('reading.offline') };
  if (!isFitted(equipmentId)) return { reason: t('reading.notWired') };
  const unknown = live.unknown(valueId);
  if (unknown) return { reason: unknown };
  if (equipmentId === 'ROOM_TEMPERATURE' && alarms.isActive(roomSensorFault))
    return { reason: t('reading.sensorFault') };
  const value = live.value(valueId);
  return value === undefined ? { reason: t('reading.none') } : { value };
}

/** Evaporators are numbered from 1. */
export function evaporatorTemperature(number: number): number | undefined {
  return sensorReading(`EVAPORATOR_TEMPERATURE.${number}`, `cur.eva_temp.${number}`).value;
}
