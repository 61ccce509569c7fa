import { percent, temperature, type Field } from '~/components/form/fields';
import { options } from '~/components/form/options';
import { formatWeekday, weekdays } from '~/format/time';
import { hour } from '~/format/zone';
import { AutoStartFunction, type AutoStartEntry as Entry } from '~/rpc/config';
import { cabinet } from '~/state/cabinet.svelte';
import { programs } from '~/state/programs.svelte';
import { autoStartMode } from '../common/auto-start';

const usualSetpoints = { storage: { tset: -8, hset: 50 }, proofing: { tset: 32, hset: 85 } };

const kindOf = (entry: Entry) => (entry.func === AutoStartFunction.storage ? 'storage' : 'proofing');
const runsProgram = (entry: Entry) => autoStartMode(entry.func) !== 'standby';
const programOf = (entry: Entry) => programs.find(kindOf(entry), entry.program);
const temperatures = (entry: Entry) => programs.temperatureRange(kindOf(entry), programOf(entry)?.type);
const humidities = (entry: Entry) => programs.humidityRange(kindOf(entry));

const modes = options<number>(
  [AutoStartFunction.proofing, 'mode.proofing'],
  [AutoStartFunction.storage, 'mode.storage'],
  [AutoStartFunction.standby, 'mode.standby'],
);

/** A mode without a program to run would only put the cabinet in standby. */
function isOffered(func: number): boolean {
  const mode = autoStartMode(func);
  return (
    mode === 'standby' ||
    (cabinet.offers(mode === 'storage' ? 'STORAGE' : 'PROOFING') && programs.manual(mode).length > 0)
  );
}

function keepWithinRange(entry: Entry): void {
  const { min, max } = temperatures(entry);
  entry.tset = Math.min(Math.max(entry.tset, min), max);
}

function suitMode(entry: Entry): void {
  const program = runsProgram(entry) ? programs.manual(kindOf(entry))[0]?.slot : undefined;
  Object.assign(entry, usualSetpoints[kindOf(entry)], { program: program ?? '', heatBoost: false });
  keepWithinRange(entry);
}

export function newEntry(): Entry {
  const func = modes().find(({ value }) => isOffered(value))?.value ?? AutoStartFunction.standby;
  const entry = {
    day: 1,
    startTime: 3 * hour,
    func,
    program: '',
    bakingTime: 0,
    heatBoost: false,
    tset: 0,
    hset: 0,
    skip: false,
  };
  suitMode(entry);
  return entry;
}

export const entryFields: Field<Entry>[] = [
  {
    kind: 'choice',
    path: 'day',
    label: 'schedule.day',
    options: () => weekdays().map((value) => ({ value, label: formatWeekday(value) })),
  },
  { kind: 'time', path: 'startTime', label: 'autoStart.time' },
  {
    kind: 'choice',
    path: 'func',
    label: 'autoStart.mode',
    options: () => modes().filter(({ value }) => isOffered(value)),
    changed: suitMode,
  },
  {
    kind: 'choice',
    path: 'program',
    label: 'schedule.program',
    options: (entry) => programs.options(kindOf(entry), programs.manual(kindOf(entry))),
    changed: keepWithinRange,
    when: runsProgram,
  },
  {
    ...temperature,
    path: 'tset',
    label: 'reading.temperature',
    min: (e) => temperatures(e).min,
    max: (e) => temperatures(e).max,
    when: runsProgram,
  },
  {
    ...percent,
    path: 'hset',
    label: 'reading.humidity',
    min: (entry) => humidities(entry).min,
    max: (entry) => humidities(entry).max,
    when: (entry) =>
      entry.func === AutoStartFunction.proofing || (runsProgram(entry) && Boolean(programOf(entry)?.use_humidity)),
  },
  {
    kind: 'switch',
    path: 'heatBoost',
    label: 'autoStart.boost',
    when: (entry) => entry.func === AutoStartFunction.proofing,
  },
];
