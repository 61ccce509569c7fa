import { percent, seconds, type Field } from '~/components/form/fields';
import { t } from '~/locales/text.svelte';
import type { ChannelType, EquipmentMapping as Mapping } from '~/rpc/config';
import type { Equipment } from '~/state/equipment';
import { channelCounts, moduleOptions } from '../common/modules';
import { usualScaling } from './mappings';

/** A sensor can come with a transmitter, and a regulated output can be a plain relay. */
const alternatives: Record<ChannelType, ChannelType[]> = {
  PT: ['PT', 'AI'],
  AI: ['AI'],
  DI: ['DI'],
  DO: ['DO'],
  AO: ['AO', 'DO'],
};

const isReading = ({ type }: Mapping) => type === 'PT' || type === 'AI';

function terminalFields(equipment: Equipment, modules: string[]): Field<Mapping>[] {
  const types = alternatives[equipment.channel];
  return [
    {
      kind: 'choice',
      path: 'addr',
      label: 'wiring.module',
      options: ({ addr }) => moduleOptions([...new Set([...modules, addr])]),
      // The service derives the bus number from the address when there is none.
      changed: (mapping) => void delete mapping.dev,
    },
    {
      kind: 'choice',
      path: 'type',
      label: 'wiring.type',
      options: () => types.map((value) => ({ value, label: t(`wiring.type.${value}`) })),
      when: () => types.length > 1,
      changed(mapping) {
        mapping.num = Math.min(mapping.num, channelCounts[mapping.type]);
        mapping.scaling = mapping.type === 'AI' ? usualScaling(equipment, 'AI') : undefined;
      },
    },
    { kind: 'number', path: 'num', label: 'wiring.channel', min: 1, max: ({ type }) => channelCounts[type] },
  ];
}

function scalingFields(equipment: Equipment): Field<Mapping>[] {
  const point = { kind: 'number', decimals: 1, when: ({ scaling }: Mapping) => Boolean(scaling) } as const;
  const signal = { ...point, min: 0, max: ({ type }: Mapping) => (type === 'AO' ? 100 : 65535) };
  const value = { ...point, unit: equipment.unit, min: equipment.unit === 'temperature' ? -100 : 0, max: 200 };
  return [
    {
      kind: 'switch',
      path: {
        get: ({ scaling }) => Boolean(scaling),
        set: (mapping, on) => void (mapping.scaling = on ? usualScaling(equipment, mapping.type) : undefined),
      },
      label: 'wiring.scaling',
      when: ({ type, scaling }) => type === 'AI' || type === 'AO' || Boolean(scaling),
    },
    { ...signal, path: 'scaling.external.0', label: 'wiring.signalLow' },
    { ...value, path: 'scaling.internal.0', label: 'wiring.valueLow' },
    { ...signal, path: 'scaling.external.1', label: 'wiring.signalHigh' },
    { ...value, path: 'scaling.internal.1', label: 'wiring.valueHigh' },
  ];
}

export function mappingFields(equipment: Equipment, modules: string[]): Field<Mapping>[] {
  // The steam pot's current is corrected by a share of itself.
  const offsetUnit = equipment.unit === 'temperature' ? 'temperatureDifference' : 'percent';
  return [
    ...terminalFields(equipment, modules),
    {
      kind: 'number',
      path: 'offset',
      label: 'wiring.offset',
      unit: offsetUnit,
      decimals: 1,
      min: -50,
      max: 50,
      when: isReading,
    },
    { ...seconds, path: 'filter', label: 'wiring.filter', max: 600, zero: 'state.off', when: isReading },
    {
      ...percent,
      path: 'min_value',
      label: 'wiring.minimum',
      when: ({ type }) => type === 'AO' && equipment.unit === 'percent',
    },
    {
      kind: 'switch',
      path: 'use_as_room_air_heat',
      label: 'wiring.roomHeat',
      when: ({ id }) => id.startsWith('EVAPORATOR_HEAT'),
    },
    ...scalingFields(equipment),
  ];
}
