/** The fields that several kinds of program share. */

import { percent, seconds, temperature, type Field, type Path } from '~/components/form/fields';
import { optionalText, t, type TextKey } from '~/locales/text.svelte';
import type { ClimateProgram } from '~/rpc/programs';
import { cabinet } from '~/state/cabinet.svelte';
import { programs } from '~/state/programs.svelte';

export type Named = Pick<ClimateProgram, 'name' | 'comments'>;

export const nameFields: Field<Named>[] = [
  { kind: 'text', path: 'name', label: 'program.name', maxLength: 40, required: true },
  { kind: 'text', path: 'comments', label: 'program.comments' },
];

/** Fields of a part of a record, as fields of the whole; the compiler cannot see that its paths include the part's. */
export const within = <Whole extends Part, Part>(fields: Field<Part>[]) => fields as unknown as Field<Whole>[];

/**
 * Whether the cabinet's wiring has the equipment, with any of these ids, that a setting drives. A program only stores
 * what the cabinet has; the climate simulation does not stand in for equipment that is not there.
 */
export const isWired = (...equipmentIds: string[]) => equipmentIds.some((id) => cabinet.isWired(id));

export const fitted =
  (...equipmentIds: string[]) =>
  () =>
    isWired(...equipmentIds);

/** A controller's strength, from gentle to aggressive. */
export const gain = { kind: 'number', min: 1, max: 10 } as const;

/** A choice among the programs of a kind; with `forAuto`, among those that an automatic program may use. */
export function programChoice(kind: 'storage' | 'proofing', forAuto = false) {
  const offered = () => programs.list(kind).filter((program) => !forAuto || program.use_in_auto);
  return { kind: 'choice', options: () => programs.options(kind, offered()) } as const;
}

/** The two ends of a range of fan speeds, neither of which may pass the other. */
export function speedRange<T>(
  range: (record: T) => { min: number; max: number },
  labels: [lowest: TextKey, highest: TextKey],
  when?: (record: T) => boolean,
): Field<T>[] {
  const end = (key: 'min' | 'max') => ({
    get: (record: T) => range(record)[key],
    set: (record: T, speed: number) => void (range(record)[key] = speed),
  });
  return [
    { ...percent, path: end('min'), label: labels[0], max: (record) => range(record).max, when },
    { ...percent, path: end('max'), label: labels[1], min: (record) => range(record).min, when },
  ];
}

/** How far from the humidity set point something starts or stops. */
export function humidityOffset<T>(path: Path<T, number>, label: TextKey, when: (record: T) => boolean): Field<T> {
  return { ...percent, path, label, min: -30, max: 30, decimals: 1, when };
}

export function generalFields(kind: 'storage' | 'proofing'): Field<ClimateProgram>[] {
  const withAuto = () => cabinet.offers('AUTO');
  return [
    ...within<ClimateProgram, Named>(nameFields),
    {
      kind: 'choice',
      path: 'type',
      label: 'program.type',
      options: ({ type }) =>
        [...new Set([...cabinet.types(kind), type])]
          .filter(Boolean)
          .map((value) => ({ value, label: optionalText(`type.${value}`) ?? t('type.other', { code: value }) })),
      when: ({ type }) => cabinet.types(kind).some((offered) => offered !== type),
    },
    { kind: 'switch', path: 'accessible_in_manual_mode', label: 'program.inManual' },
    { kind: 'switch', path: 'accessible_in_auto_mode', label: 'program.inAuto', when: withAuto },
  ];
}

export function setpointFields(
  kind: 'storage' | 'proofing',
  hasHumidity: (program: ClimateProgram) => boolean,
): Field<ClimateProgram>[] {
  const fixed = (program: ClimateProgram) => program.setpoints.fixed;
  const range = (program: ClimateProgram) => programs.temperatureRange(kind, program.type);
  return [
    {
      kind: 'switch',
      path: 'setpoints.fixed',
      label: 'program.fixed',
      // The default set point lies outside the range of most types.
      changed(program) {
        const { min, max } = range(program);
        program.setpoints.t = Math.min(Math.max(program.setpoints.t, min), max);
      },
    },
    {
      ...temperature,
      path: 'setpoints.t',
      label: 'reading.temperature',
      min: (p) => range(p).min,
      max: (p) => range(p).max,
      when: fixed,
    },
    {
      ...percent,
      path: 'setpoints.h',
      label: 'reading.humidity',
      min: () => programs.humidityRange(kind).min,
      max: () => programs.humidityRange(kind).max,
      when: (program) => fixed(program) && hasHumidity(program),
    },
    { kind: 'switch', path: 'setpoints.user_changeable', label: 'program.changeable', when: fixed },
  ];
}

export const fanFields: Field<ClimateProgram>[] = [
  ...speedRange<ClimateProgram>((program) => program.fan_speed_idle, ['program.fanIdleMin', 'program.fanIdleMax']),
  { ...percent, path: 'fan_speed_cooling', label: 'program.fanCooling' },
];

export const doorBeep: Field<ClimateProgram> = {
  ...seconds,
  path: 'door_beep_after',
  label: 'program.doorBeep',
  max: 3600,
  zero: 'state.never',
};
