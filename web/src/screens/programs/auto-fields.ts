import { bit, minutes, percent, temperature, type Field, type Section } from '~/components/form/fields';
import { options } from '~/components/form/options';
import { formatDuration } from '~/format/time';
import { day, hour, minute } from '~/format/zone';
import { AfterMode, ProceedAction, ThawingCurve, type AutoProgram } from '~/rpc/programs';
import { t } from '~/locales/text.svelte';
import { programs } from '~/state/programs.svelte';
import { afterPreCooled, confirmationWait, endsWithCooling } from '../common/plan';
import { fitted, nameFields, programChoice, within, type Named } from './common-fields';

type Program = AutoProgram;
type Kind = 'storage' | 'proofing';
type When = (program: Program) => boolean;

const Indication = { beeper: 1, light: 2, output: 4 };

/** The curves 3 to 12 come from a table and take from one to ten hours. */
const tableCurves = Array.from({ length: 10 }, (_, index) => ({ curve: index + 3, hours: index + 1 }));

const rate = { kind: 'number', unit: 'temperatureRate', decimals: 1, min: 0.5, max: 30 } as const;

/** The range of the program that a phase runs. */
function temperatureOf(kind: Kind, slot: (program: Program) => string | undefined) {
  const range = (program: Program) => programs.temperatureRange(kind, programs.find(kind, slot(program) ?? '')?.type);
  return {
    ...temperature,
    label: 'reading.temperature',
    min: (p: Program) => range(p).min,
    max: (p: Program) => range(p).max,
  } as const;
}

function humidityOf(kind: Kind) {
  const range = () => programs.humidityRange(kind);
  return { ...percent, label: 'reading.humidity', min: () => range().min, max: () => range().max } as const;
}

const onlyWhen = (when: When, fields: Field<Program>[]): Field<Program>[] =>
  fields.map((field) => ({ ...field, when: (program) => when(program) && (!field.when || field.when(program)) }));

type ClimateKey = 'pre_cooling' | 'retarding' | 'storage1' | 'storage2' | 'proofing' | 'cooling' | 'after';

/** A phase's set points, then the fields that are its own, then the program that it runs and its light. */
function phase(key: ClimateKey, kind: Kind, own: Field<Program>[] = []): Field<Program>[] {
  const slot = (program: Program) => program[key]?.program;
  const hasHumidity = (program: Program) =>
    kind === 'proofing' || Boolean(programs.find(kind, slot(program) ?? '')?.use_humidity);
  return [
    { ...temperatureOf(kind, slot), path: `${key}.t` },
    { ...humidityOf(kind), path: `${key}.h`, when: hasHumidity },
    ...own,
    { ...programChoice(kind, true), path: `${key}.program`, label: `autoProgram.${kind}Program` },
    { kind: 'switch', path: `${key}.light`, label: 'autoProgram.light' },
  ];
}

function coldPhase(key: Exclude<ClimateKey, 'proofing' | 'after'>, own?: Field<Program>[]): Field<Program>[] {
  return [...phase(key, 'storage', own), { kind: 'switch', path: `${key}.no_defrost`, label: 'autoProgram.noDefrost' }];
}

/** One number serves three rules, each in a unit of its own. */
const usualProceedValues: Record<number, number> = {
  [ProceedAction.duration]: hour,
  [ProceedAction.countdown]: 30,
  [ProceedAction.time]: 18 * hour,
};

const proceedActions = options<number>(
  [ProceedAction.door, 'proceed.door'],
  [ProceedAction.countdown, 'proceed.countdown'],
  [ProceedAction.button, 'proceed.button'],
  [ProceedAction.setpoint, 'proceed.setpoint'],
  [ProceedAction.duration, 'proceed.duration'],
  [ProceedAction.time, 'proceed.time'],
  [ProceedAction.deadline, 'proceed.deadline'],
);

function proceed(key: 'pre_cooling' | 'retarding'): Field<Program>[] {
  const by = (action: number) => (program: Program) => program[key].proceed.action === action;
  const path = `${key}.proceed.value` as const;
  // Pre-cooling counts only from the moment that the cabinet is cold.
  const reads =
    key === 'pre_cooling' ? (text: string, program: Program) => afterPreCooled(program, text) ?? text : undefined;
  return [
    {
      kind: 'choice',
      path: `${key}.proceed.action`,
      label: key === 'pre_cooling' ? 'proceed.preCooling' : 'proceed',
      options: proceedActions,
      changed: (program) => void (program[key].proceed.value = usualProceedValues[program[key].proceed.action]),
      // Nobody may be there to confirm, so the wait has a limit of its own.
      reads: (text, program) =>
        program[key].proceed.action === ProceedAction.button
          ? t('proceed.buttonOrLater', { time: formatDuration(confirmationWait) })
          : text,
    },
    {
      kind: 'duration',
      path,
      label: 'autoProgram.duration',
      min: minute,
      max: day,
      when: by(ProceedAction.duration),
      reads,
    },
    { ...minutes, path, label: 'proceed.minutes', min: 1, max: 1440, when: by(ProceedAction.countdown), reads },
    { kind: 'time', path, label: 'proceed.at', when: by(ProceedAction.time), reads },
  ];
}

const thawsBy = (curve: number) => (program: Program) => program.thawing.curve === curve;
const afterMode = (program: Program) => program.after?.mode ?? AfterMode.standby;
const endsIn = (mode: number) => (program: Program) => afterMode(program) === mode;

/** Starts from the settings of the phase that is most like the new mode. */
function setAfterMode(program: Program, mode: number): void {
  const like = mode === AfterMode.storage ? program.storage1 : program.proofing;
  program.after = {
    light: false,
    add_cooling_curve: false,
    ...program.after,
    mode,
    t: like.t,
    h: like.h,
    program: like.program,
  };
}

const curves = options<number>(
  [ThawingCurve.classic, 'autoProgram.curve.classic'],
  [ThawingCurve.linear, 'autoProgram.curve.linear'],
  [ThawingCurve.timed, 'autoProgram.curve.timed'],
);

export const autoSections: Section<Program>[] = [
  { label: 'section.general', fields: within<Program, Named>(nameFields) },
  {
    label: 'autoProgram.preCooling',
    fields: coldPhase('pre_cooling', [
      ...proceed('pre_cooling'),
      {
        kind: 'duration',
        path: 'pre_cooling.max_time',
        label: 'autoProgram.maxTime',
        min: 0,
        max: day,
        zero: 'state.noLimit',
      },
      { kind: 'switch', path: 'pre_cooling.auto_start', label: 'autoProgram.autoStart' },
      {
        kind: 'time',
        path: 'pre_cooling.auto_start_time',
        label: 'autoStart.time',
        when: (p) => p.pre_cooling.auto_start,
      },
    ]),
  },
  { label: 'autoProgram.retarding', fields: coldPhase('retarding', proceed('retarding')) },
  { label: 'autoProgram.storage1', fields: coldPhase('storage1') },
  {
    label: 'autoProgram.storage2',
    fields: [
      {
        kind: 'switch',
        label: 'autoProgram.useStorage2',
        path: {
          get: (program) => program.storage2 !== undefined,
          set: (program, on) => void (program.storage2 = on ? { ...program.storage1, duration: 2 * hour } : undefined),
        },
      },
      ...onlyWhen(
        (program) => program.storage2 !== undefined,
        coldPhase('storage2', [
          { kind: 'duration', path: 'storage2.duration', label: 'autoProgram.duration', min: minute, max: 2 * day },
        ]),
      ),
    ],
  },
  {
    label: 'autoProgram.thawing',
    fields: [
      {
        kind: 'choice',
        path: 'thawing.curve',
        label: 'autoProgram.curve',
        options: () => [
          ...curves(),
          ...tableCurves.map(({ curve, hours }) => ({ value: curve, label: t('autoProgram.curve.table', { hours }) })),
        ],
        changed: (program) => void (program.thawing.duration ||= 3 * hour),
      },
      {
        kind: 'number',
        path: 'thawing.factor',
        label: 'autoProgram.gentleness',
        min: 1,
        max: 20,
        decimals: 1,
        when: thawsBy(ThawingCurve.classic),
      },
      { ...rate, path: 'thawing.factor', label: 'autoProgram.warmingRate', when: thawsBy(ThawingCurve.linear) },
      {
        kind: 'duration',
        path: 'thawing.duration',
        label: 'autoProgram.duration',
        min: minute,
        max: day,
        when: thawsBy(ThawingCurve.timed),
      },
      { ...humidityOf('proofing'), path: 'thawing.h' },
      { ...temperature, path: 'thawing.add_steam_above', label: 'autoProgram.steamAbove', min: 0, max: 45 },
      { ...programChoice('proofing', true), path: 'thawing.program', label: 'autoProgram.proofingProgram' },
      { kind: 'switch', path: 'thawing.light', label: 'autoProgram.light' },
    ],
  },
  {
    label: 'autoProgram.proofing',
    fields: [
      ...phase('proofing', 'proofing', [
        { kind: 'duration', path: 'proofing.duration', label: 'autoProgram.duration', min: minute, max: day },
      ]),
      { kind: 'switch', path: bit<Program>('proofing.indications', Indication.beeper), label: 'autoProgram.beep' },
      { kind: 'switch', path: bit<Program>('proofing.indications', Indication.light), label: 'autoProgram.blink' },
      { kind: 'switch', path: bit<Program>('proofing.indications', Indication.output), label: 'autoProgram.signal' },
      {
        ...minutes,
        path: 'proofing.oven_start',
        label: 'autoProgram.oven',
        max: 240,
        zero: 'state.off',
        when: fitted('OVEN_ON'),
      },
    ],
  },
  {
    label: 'autoProgram.after',
    fields: [
      {
        kind: 'choice',
        path: { get: afterMode, set: setAfterMode },
        label: 'autoProgram.afterMode',
        options: options<number>(
          [AfterMode.standby, 'mode.standby'],
          [AfterMode.proofing, 'mode.proofing'],
          [AfterMode.storage, 'mode.storage'],
        ),
      },
      {
        kind: 'switch',
        path: 'after.light',
        label: 'autoProgram.light',
        when: (p) => p.after?.mode === AfterMode.standby,
      },
      ...onlyWhen(
        endsIn(AfterMode.storage),
        phase('after', 'storage', [
          { kind: 'switch', path: 'after.add_cooling_curve', label: 'autoProgram.coolGently' },
        ]),
      ),
      ...onlyWhen(endsIn(AfterMode.proofing), [
        ...phase('after', 'proofing'),
        {
          kind: 'switch',
          path: 'proofing.recool.enabled',
          label: 'autoProgram.recool',
          changed({ proofing: { recool }, storage1 }) {
            recool.program ||= storage1.program;
            recool.delay ||= 30;
          },
        },
        ...onlyWhen(
          (program) => program.proofing.recool.enabled,
          [
            { ...minutes, path: 'proofing.recool.delay', label: 'autoProgram.recoolDelay', min: 1, max: 240 },
            {
              ...temperatureOf('storage', (p) => p.proofing.recool.program),
              path: 'proofing.recool.t',
              label: 'autoProgram.recoolTo',
            },
            { ...programChoice('storage', true), path: 'proofing.recool.program', label: 'autoProgram.storageProgram' },
          ],
        ),
      ]),
    ],
  },
  {
    label: 'autoProgram.cooling',
    when: endsWithCooling,
    fields: coldPhase('cooling', [{ ...rate, path: 'cooling.factor', label: 'autoProgram.coolingRate' }]),
  },
];
