import {
  hours,
  minutes,
  percent,
  scaled,
  seconds,
  temperature,
  temperatureDifference,
  type Field,
  type Section,
} from '~/components/form/fields';
import { options } from '~/components/form/options';
import { minute } from '~/format/zone';
import { t } from '~/locales/text.svelte';
import type { AlarmSettings as Settings } from '~/rpc/config';
import { cabinet } from '~/state/cabinet.svelte';
import { allEquipment, equipmentName } from '~/state/equipment';
import AlarmTest from './AlarmTest.svelte';

const four = [0, 1, 2, 3];

/** A limit is offered where the equipment that it watches is wired; the climate simulation stands in for none. */
const watches =
  (...equipmentIds: string[]) =>
  () =>
    equipmentIds.some((id) => cabinet.isWired(id));
const cools = watches('COOLING_PUMP_DOWN_SIGNAL');
const steamPot = ['STEAM_RODS_IN_STEAM_POT', 'WATER_VALVE_STEAM_POT'];
const steams = watches(...steamPot, 'STEAM_EXTERNAL_SIGNAL', 'YELT_STEAM_SIGNAL');

function inputOptions(chosen: string | undefined) {
  const contacts = allEquipment.filter(({ id, unit }) => !unit && (cabinet.isWired(id) || id === chosen));
  return [
    { value: '', label: t('alarmSettings.noInput') },
    ...contacts.map(({ id }) => ({ value: id, label: equipmentName(id) })),
  ];
}

function auxiliaryInput(alarm: number, input: number): Field<Settings>[] {
  const idOf = (settings: Settings, index: number) => settings.aux_alarms[alarm]?.inputs[index]?.id;
  const path = `aux_alarms.${alarm}.inputs.${input}` as const;
  const args = { number: input + 1 };
  return [
    {
      kind: 'choice',
      path: `${path}.id`,
      label: 'alarmSettings.input',
      args,
      options: (settings) => inputOptions(idOf(settings, input)),
      // One free input is offered at a time.
      when: (settings) => input === 0 || Boolean(idOf(settings, input - 1) || idOf(settings, input)),
    },
    {
      kind: 'choice',
      path: `${path}.pol`,
      label: 'alarmSettings.polarity',
      args,
      options: options<string>(['NO', 'alarmSettings.whenOn'], ['NC', 'alarmSettings.whenOff']),
      when: (settings) => Boolean(idOf(settings, input)),
    },
  ];
}

function auxiliaryAlarm(alarm: number): Section<Settings> {
  return {
    label: 'alarmSettings.auxiliary',
    args: { number: alarm + 1 },
    fields: [
      { kind: 'text', path: `aux_alarms.${alarm}.text`, label: 'alarmSettings.text', maxLength: 40, required: true },
      { ...seconds, path: `aux_alarms.${alarm}.delay`, label: 'alarmSettings.delay', max: 3600 },
      ...four.flatMap((input) => auxiliaryInput(alarm, input)),
    ],
  };
}

export const alarmSections: Section<Settings>[] = [
  {
    label: 'alarmGroup.cooling',
    fields: [
      {
        ...minutes,
        path: scaled<Settings>('cooling_failure.duration', minute),
        label: 'alarmSettings.coolingTime',
        min: 1,
        max: 600,
        when: cools,
      },
      {
        ...temperatureDifference,
        path: 'cooling_failure.delta_temp',
        label: 'alarmSettings.coolingDrop',
        min: 0,
        max: 20,
        when: cools,
      },
      {
        ...seconds,
        path: 'cooling_max_delay_compressor',
        label: 'alarmSettings.compressorStart',
        max: 3600,
        zero: 'state.off',
        // Only a compressor that reports its running can be seen not to start.
        when: watches('COMPRESSOR_IN_OPERATION'),
      },
      {
        ...minutes,
        path: 'defrost_max_time',
        label: 'alarmSettings.defrostTime',
        max: 600,
        zero: 'state.off',
        when: cools,
      },
    ],
  },
  {
    label: 'alarmGroup.heating',
    fields: [
      { ...temperature, path: 'max_room_temp', label: 'alarmSettings.maxTemperature', min: 20, max: 80 },
      {
        ...minutes,
        path: 'heat_max_time',
        label: 'alarmSettings.heatTime',
        min: 1,
        max: 600,
        when: watches('AIR_HEATING_ELEMENTS'),
      },
      {
        ...temperatureDifference,
        path: 'heat_max_temp_diff',
        label: 'alarmSettings.heatShortfall',
        min: 0.5,
        max: 30,
        when: watches('AIR_HEATING_ELEMENTS'),
      },
    ],
  },
  {
    label: 'alarmGroup.steam',
    fields: [
      { ...minutes, path: 'steam_weak_time', label: 'alarmSettings.steamTime', min: 1, max: 600, when: steams },
      { ...percent, path: 'steam_weak_deviation', label: 'alarmSettings.steamShortfall', min: 1, when: steams },
      {
        kind: 'number',
        path: 'steam_max_filling_cycles',
        label: 'alarmSettings.fillings',
        min: 1,
        max: 200,
        when: watches(...steamPot),
      },
      {
        ...seconds,
        path: 'steam_min_time_between_fillings',
        label: 'alarmSettings.fillingInterval',
        max: 3600,
        when: watches(...steamPot),
      },
    ],
  },
  {
    label: 'alarmGroup.cabinet',
    fields: [
      {
        ...minutes,
        path: 'general_door_max_time',
        label: 'alarmSettings.doorTime',
        max: 600,
        zero: 'state.off',
        when: watches('DOOR_SWITCH'),
      },
      {
        ...hours,
        path: 'uv_max_op_hours',
        label: 'alarmSettings.uvHours',
        max: 99_999,
        zero: 'state.off',
        when: watches('UV_LIGHT'),
      },
      { kind: 'custom', component: AlarmTest },
    ],
  },
  ...four.map(auxiliaryAlarm),
];
