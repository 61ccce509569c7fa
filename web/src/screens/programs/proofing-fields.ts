import Cloud from '@lucide/svelte/icons/cloud';
import CookingPot from '@lucide/svelte/icons/cooking-pot';
import DoorOpen from '@lucide/svelte/icons/door-open';
import Droplet from '@lucide/svelte/icons/droplet';
import Fan from '@lucide/svelte/icons/fan';
import Flame from '@lucide/svelte/icons/flame';
import Snowflake from '@lucide/svelte/icons/snowflake';
import Tag from '@lucide/svelte/icons/tag';
import Thermometer from '@lucide/svelte/icons/thermometer';
import { hours, percent, seconds, temperature, temperatureDifference, type Section } from '~/components/form/fields';
import { options } from '~/components/form/options';
import type { ClimateProgram, ProofingProgram } from '~/rpc/programs';
import { cabinet } from '~/state/cabinet.svelte';
import {
  doorBeep,
  fanFields,
  fitted,
  gain,
  generalFields,
  humidityOffset,
  isWired,
  programChoice,
  setpointFields,
  within,
} from './common-fields';

type Program = ProofingProgram;

const shared = within<Program, ClimateProgram>;
const amps = { kind: 'number', unit: 'amps', decimals: 1 } as const;

const hasCompressor = (program: Program) => program.type === 'RC';
const cools = (program: Program) => program.allow_cooling;
const dehumidifies = (program: Program) => program.enable_dehumidification;
const usesExternal = (program: Program) => program.steam_systems.external;
const usesYelt = (program: Program) => program.steam_systems.yelt;

/** A steam system is offered where it is wired, and wherever it is on, so that it can be switched off. */
const steamSystem = (system: keyof Program['steam_systems'], equipmentId: string) => (program: Program) =>
  program.steam_systems[system] || isWired(equipmentId);

export const proofingSections: Section<Program>[] = [
  { label: 'section.general', icon: Tag, fields: shared(generalFields('proofing')) },
  { label: 'section.setpoints', icon: Thermometer, fields: shared(setpointFields('proofing', () => true)) },
  {
    label: 'section.heating',
    icon: Flame,
    fields: [
      { ...gain, path: 'pid_heat', label: 'program.heatGain' },
      { ...percent, path: 'max_heat', label: 'proofing.maxHeat' },
      { ...percent, path: 'reserved_heat', label: 'proofing.reservedHeat', zero: 'state.off' },
      { kind: 'switch', path: 'allow_heat_boost', label: 'proofing.allowBoost' },
      { kind: 'switch', path: 'heating_while_steaming', label: 'proofing.heatWithSteam' },
      { ...percent, path: 'heating_overlap', label: 'proofing.overlap', when: (p) => p.heating_while_steaming },
      { ...seconds, path: 'heat_delay_after_cooling', label: 'proofing.heatAfterCooling', max: 3600 },
      {
        ...percent,
        path: 'floor_heat_intensity',
        label: 'program.floorHeat',
        zero: 'state.off',
        when: fitted('FLOOR_HEATING'),
      },
    ],
  },
  {
    label: 'section.steam',
    icon: Cloud,
    fields: [
      { ...gain, path: 'pid_steam', label: 'proofing.steamGain' },
      {
        kind: 'switch',
        path: 'steam_systems.internal',
        label: 'proofing.internal',
        when: steamSystem('internal', 'STEAM_RODS_IN_STEAM_POT'),
      },
      {
        kind: 'switch',
        path: 'steam_systems.external',
        label: 'proofing.external',
        when: steamSystem('external', 'STEAM_EXTERNAL_SIGNAL'),
      },
      humidityOffset<Program>('steam_external_hysteresis.start', 'proofing.externalStart', usesExternal),
      humidityOffset<Program>('steam_external_hysteresis.stop', 'proofing.externalStop', usesExternal),
      {
        ...seconds,
        path: 'steam_external_delay_after_cooling',
        label: 'proofing.steamAfterCooling',
        max: 3600,
        when: usesExternal,
      },
      { ...percent, path: 'steam_external_min_fan_speed', label: 'proofing.externalFan', when: usesExternal },
      {
        kind: 'switch',
        path: 'steam_systems.yelt',
        label: 'proofing.yelt',
        when: steamSystem('yelt', 'YELT_STEAM_SIGNAL'),
      },
      { ...seconds, path: 'yelt_min_operation', label: 'proofing.yeltMinimum', max: 100, when: usesYelt },
      // With no interval the generator would do nothing but empty itself.
      {
        ...hours,
        path: 'yelt_emptying_interval',
        label: 'proofing.yeltEmptying',
        min: 0.1,
        max: 99,
        decimals: 1,
        when: usesYelt,
      },
    ],
  },
  {
    label: 'section.steamPot',
    icon: CookingPot,
    when: (p) => p.steam_systems.internal,
    fields: [
      {
        kind: 'choice',
        path: 'water_type',
        label: 'proofing.water',
        options: options<number>([0, 'proofing.water.hard'], [1, 'proofing.water.neutral'], [2, 'proofing.water.soft']),
      },
      {
        kind: 'choice',
        path: 'init_steampot',
        label: 'proofing.potStart',
        options: options<number>([0, 'proofing.potStart.classic'], [1, 'proofing.potStart.fast']),
      },
      {
        ...amps,
        path: 'min_power_consumption',
        label: 'proofing.minCurrent',
        min: 0.1,
        max: (p) => p.max_power_consumption,
      },
      {
        ...amps,
        path: 'max_power_consumption',
        label: 'proofing.maxCurrent',
        min: (p) => p.min_power_consumption,
        max: 60,
      },
      { ...seconds, path: 'water_valve_opening_time', label: 'proofing.valveTime', min: 0.1, max: 60, decimals: 1 },
      { ...seconds, path: 'delay_after_water_valve', label: 'proofing.valvePause', max: 60, decimals: 1 },
      { ...seconds, path: 'measurement_time', label: 'proofing.measurement', min: 0.5, max: 60, decimals: 1 },
      {
        ...hours,
        path: 'steam_pot_rinsing_interval',
        label: 'proofing.rinsing',
        max: 99,
        decimals: 1,
        zero: 'state.never',
      },
      { ...hours, path: 'inactive_before_emptying', label: 'proofing.emptyAfter', max: 99, decimals: 1 },
      { ...seconds, path: 'delay_after_cooling', label: 'proofing.steamAfterCooling', max: 3600 },
    ],
  },
  {
    label: 'section.cooling',
    icon: Snowflake,
    when: hasCompressor,
    fields: [
      { kind: 'switch', path: 'allow_cooling', label: 'proofing.allowCooling' },
      {
        ...temperatureDifference,
        path: 'hysteresis_cooling.start',
        label: 'program.coolingStart',
        min: (p) => p.hysteresis_cooling.stop,
        max: 20,
        when: cools,
      },
      {
        ...temperatureDifference,
        path: 'hysteresis_cooling.stop',
        label: 'program.coolingStop',
        min: -10,
        max: (p) => p.hysteresis_cooling.start,
        when: cools,
      },
      { ...programChoice('storage'), path: 'cooling_program', label: 'proofing.compressorProgram', when: cools },
    ],
  },
  {
    label: 'section.dehumidifying',
    icon: Droplet,
    when: hasCompressor,
    fields: [
      { kind: 'switch', path: 'enable_dehumidification', label: 'program.dehumidify' },
      humidityOffset<Program>('hysteresis_dehumidification.start', 'program.dehumidifyStart', dehumidifies),
      humidityOffset<Program>('hysteresis_dehumidification.stop', 'program.dehumidifyStop', dehumidifies),
      {
        ...seconds,
        path: 'cooling_opening_time',
        label: 'proofing.dryingTime',
        max: 3600,
        zero: 'state.noLimit',
        when: dehumidifies,
      },
      { ...seconds, path: 'dehumid_cycle_time', label: 'proofing.dryingPause', max: 3600, when: dehumidifies },
      {
        ...programChoice('storage'),
        path: 'cooling_settings_program',
        label: 'proofing.compressorProgram',
        when: dehumidifies,
      },
      {
        ...temperature,
        path: 'dual_air_hold_temp',
        label: 'program.holdTemperature',
        min: -30,
        max: 20,
        when: (p) => dehumidifies(p) && cabinet.types('storage').includes('QXDA'),
      },
    ],
  },
  {
    label: 'section.fans',
    icon: Fan,
    fields: [...shared(fanFields), { ...percent, path: 'min_fan_speed_while_heating', label: 'proofing.fanHeating' }],
  },
  {
    label: 'section.door',
    icon: DoorOpen,
    fields: [
      ...shared([doorBeep]),
      { ...seconds, path: 'door_delay_stop', label: 'proofing.doorStop', max: 3600 },
      { kind: 'switch', path: 'uv_light', label: 'program.uvLight', when: fitted('UV_LIGHT') },
    ],
  },
];
