import Blend from '@lucide/svelte/icons/blend';
import DoorOpen from '@lucide/svelte/icons/door-open';
import Droplet from '@lucide/svelte/icons/droplet';
import Fan from '@lucide/svelte/icons/fan';
import Heater from '@lucide/svelte/icons/heater';
import Snowflake from '@lucide/svelte/icons/snowflake';
import Tag from '@lucide/svelte/icons/tag';
import Thermometer from '@lucide/svelte/icons/thermometer';
import Wind from '@lucide/svelte/icons/wind';
import {
  hours,
  minutes,
  percent,
  seconds,
  temperature,
  temperatureDifference,
  type Section,
} from '~/components/form/fields';
import { options } from '~/components/form/options';
import { DefrostType, type ClimateProgram, type StorageProgram } from '~/rpc/programs';
import { cabinet } from '~/state/cabinet.svelte';
import { defrostIcon } from '../common/looks';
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
  speedRange,
  within,
} from './common-fields';
import DefrostTimes from './DefrostTimes.svelte';
import FreezeCycles from './FreezeCycles.svelte';

type Program = StorageProgram;

const softCooling = 2;
const presenceStopsCooling = 1;

const shared = within<Program, ClimateProgram>;
const ofType =
  (...types: string[]) =>
  (program: ClimateProgram) =>
    types.includes(program.type);
const isFreezer = ofType('DC', 'SF');
const isShockFreezer = ofType('SF');
const isHumid = ofType('QXUV', 'QXDA');
const isWalkIn = ofType('K', 'QXUV', 'QXDA');

const defrostsBy =
  (...types: number[]) =>
  (program: Program) =>
    types.includes(program.defrost.type);
const defrostsByItself = (program: Program) => program.defrost.type !== DefrostType.none && !isShockFreezer(program);
const adapts = (program: Program) => program.defrost.type === DefrostType.active && !isShockFreezer(program);
const dehumidifies = (program: Program) => program.enable_dehumidification;
const humidifies = (program: Program) => program.enable_humidification;
const sensesPresence = (program: Program) => isWalkIn(program) && isWired('PIR_SENSOR');
const pausesForPresence = (program: Program) => sensesPresence(program) && program.pir_mode === presenceStopsCooling;
const hasCurtain = (program: Program) => isWired('AIR_CURTAIN_FAN_SPEED') && program.air_curtain_active;

const defrostTypes = options<number>(
  [DefrostType.none, 'storage.defrost.none'],
  [DefrostType.naturalTime, 'storage.defrost.byTime'],
  [DefrostType.naturalSensor, 'storage.defrost.bySensor'],
  [DefrostType.active, 'storage.defrost.active'],
);

export const storageSections: Section<Program>[] = [
  {
    label: 'section.general',
    icon: Tag,
    fields: [
      ...shared(generalFields('storage')),
      { kind: 'switch', path: 'allow_boost_cooling', label: 'storage.allowBoost' },
      { kind: 'switch', path: 'allow_work_mode', label: 'storage.allowWorkMode' },
    ],
  },
  { label: 'section.setpoints', icon: Thermometer, fields: shared(setpointFields('storage', isHumid)) },
  {
    label: 'section.cooling',
    icon: Snowflake,
    fields: [
      {
        ...temperatureDifference,
        path: 'hysteresis.start',
        label: 'program.coolingStart',
        min: (p) => p.hysteresis.stop,
        max: 10,
      },
      {
        ...temperatureDifference,
        path: 'hysteresis.stop',
        label: 'program.coolingStop',
        min: -10,
        max: (p) => p.hysteresis.start,
      },
      { ...seconds, path: 'delay_start_compressor', label: 'storage.restartDelay', max: 3600 },
      { ...minutes, path: 'min_time_compressor', label: 'storage.minimumRun', max: 60, zero: 'state.off' },
      {
        kind: 'choice',
        path: 'cooling_mode',
        label: 'storage.coolingMode',
        options: options<number>([0, 'storage.coolingMode.normal'], [softCooling, 'storage.coolingMode.soft']),
      },
      {
        ...temperature,
        path: 'soft_cooling_fan_high_speed_below',
        label: 'storage.softBelow',
        min: -40,
        max: 20,
        when: (p) => p.cooling_mode === softCooling,
      },
      { ...percent, path: 'safe_start_duty_cycle', label: 'storage.safeStartDuty', min: 1, when: isFreezer },
      {
        ...temperature,
        path: 'safe_start_threshold',
        label: 'storage.safeStartAbove',
        min: -30,
        max: 30,
        when: (p) => isFreezer(p) && p.safe_start_duty_cycle < 100,
      },
      {
        ...temperature,
        path: 'suction_switch_temp',
        label: 'storage.suctionSwitch',
        min: -40,
        max: 20,
        when: fitted('SWITCH_SUCTION_LINE'),
      },
    ],
  },
  {
    label: 'section.freezeCycles',
    icon: Wind,
    when: isShockFreezer,
    fields: [{ kind: 'custom', component: FreezeCycles }],
  },
  {
    label: 'section.fans',
    icon: Fan,
    fields: [
      ...shared(fanFields),
      {
        ...percent,
        path: 'blast_fan',
        label: 'storage.blastFan',
        zero: 'state.off',
        when: (p) => ofType('DC')(p) && isWired('SF_BLAST_FAN', 'SF_BLAST_FAN_FIXED_SPEED'),
      },
      { kind: 'switch', path: 'air_curtain_active', label: 'storage.curtain', when: fitted('AIR_CURTAIN_FAN_SPEED') },
      ...speedRange<Program>(
        (p) => p.air_curtain_fan_speed,
        ['storage.curtainClosed', 'storage.curtainOpen'],
        hasCurtain,
      ),
      { kind: 'switch', path: 'air_curtain_stop_during_defrost', label: 'storage.curtainInDefrost', when: hasCurtain },
    ],
  },
  {
    label: 'section.humidity',
    icon: Droplet,
    when: isHumid,
    fields: [
      { kind: 'switch', path: 'enable_humidification', label: 'storage.humidify' },
      humidityOffset<Program>('hysteresis_humidification.start', 'storage.humidifyStart', humidifies),
      humidityOffset<Program>('hysteresis_humidification.stop', 'storage.humidifyStop', humidifies),
      { kind: 'switch', path: 'enable_dehumidification', label: 'program.dehumidify' },
      humidityOffset<Program>('hysteresis_dehumidification.start', 'program.dehumidifyStart', dehumidifies),
      humidityOffset<Program>('hysteresis_dehumidification.stop', 'program.dehumidifyStop', dehumidifies),
      {
        ...programChoice('proofing'),
        path: 'steam_settings_program',
        label: 'storage.steamProgram',
        when: (p) => humidifies(p) || dehumidifies(p),
      },
    ],
  },
  {
    label: 'section.dualAir',
    icon: Blend,
    when: ofType('QXDA'),
    fields: [
      { ...temperature, path: 'dual_air_hold_temp', label: 'program.holdTemperature', min: -30, max: 20 },
      ...speedRange<Program>((p) => p.dual_air_hold_fan_range, ['storage.holdFanMin', 'storage.holdFanMax']),
      {
        kind: 'number',
        path: 'dual_air_hold_fan_factor',
        label: 'storage.holdFanFactor',
        min: 0,
        max: 20,
        decimals: 1,
      },
      { ...gain, path: 'dual_air_pid_heat', label: 'program.heatGain' },
      ...speedRange<Program>((p) => p.dual_air_heat_fan_speed2, ['storage.dualFanMin', 'storage.dualFanMax']),
      { ...percent, path: 'dual_air_idle_fan_duty_cycle', label: 'storage.idleFanDuty', zero: 'state.off' },
      { ...seconds, path: 'dual_air_ev_fan_delay_stop', label: 'storage.fanRunOn', max: 3600 },
    ],
  },
  {
    label: 'section.defrost',
    icon: defrostIcon,
    fields: [
      {
        kind: 'choice',
        path: 'defrost.type',
        label: 'storage.defrost',
        options: (p) =>
          defrostTypes().filter(
            ({ value }) => value !== DefrostType.active || cabinet.offersDefrostProgram || p.defrost.type === value,
          ),
      },
      {
        ...minutes,
        path: 'defrost.time',
        label: 'storage.defrostTime',
        min: 1,
        max: 999,
        when: defrostsBy(DefrostType.naturalTime),
      },
      {
        ...temperature,
        path: 'defrost.stop_at',
        label: 'storage.defrostStop',
        min: 0,
        max: 20,
        when: defrostsBy(DefrostType.naturalSensor),
      },
      {
        ...seconds,
        path: 'defrost.time',
        label: 'storage.dripTime',
        min: 1,
        max: 9999,
        when: defrostsBy(DefrostType.naturalSensor),
      },
      { kind: 'switch', path: 'defrost.auto_schedule', label: 'storage.defrostWhenNeeded', when: adapts },
      {
        kind: 'custom',
        component: DefrostTimes,
        when: (p) => defrostsByItself(p) && !(adapts(p) && p.defrost.auto_schedule),
      },
      { ...percent, path: 'defrost_skip_ice_threshold', label: 'storage.iceThreshold', min: 1, when: adapts },
      { ...hours, path: 'defrost_skip_max_hours', label: 'storage.longestWithout', min: 1, max: 336, when: adapts },
    ],
  },
  {
    label: 'section.door',
    icon: DoorOpen,
    fields: [
      ...shared([doorBeep]),
      { ...seconds, path: 'door_light_on_time', label: 'storage.doorLight', max: 3600 },
      { ...seconds, path: 'freezer_delay_stop', label: 'storage.doorStop', max: 3600 },
      { ...seconds, path: 'freezer_max_stop_time', label: 'storage.doorMaxStop', max: 7200, when: isWalkIn },
      {
        ...temperatureDifference,
        path: 'freezer_max_over_setpoint',
        label: 'storage.doorMaxRise',
        min: 0,
        max: 30,
        when: isWalkIn,
      },
      {
        kind: 'choice',
        path: 'pir_mode',
        label: 'storage.presence',
        options: options<number>(
          [0, 'storage.presence.ignored'],
          [presenceStopsCooling, 'storage.presence.pause'],
          [2, 'storage.presence.asDoor'],
        ),
        when: sensesPresence,
      },
      {
        ...seconds,
        path: 'pir_max_stop_time',
        label: 'storage.presenceMaxStop',
        max: 7200,
        zero: 'state.noLimit',
        when: pausesForPresence,
      },
      {
        ...temperatureDifference,
        path: 'pir_max_over_setpoint',
        label: 'storage.presenceMaxRise',
        min: 0,
        max: 30,
        when: pausesForPresence,
      },
    ],
  },
  {
    // A cabinet without a UV lamp has no UV setting to look for here.
    get label() {
      return isWired('UV_LIGHT') ? 'section.extras' : 'section.heaters';
    },
    icon: Heater,
    fields: [
      {
        ...percent,
        path: 'door_frame_heat',
        label: 'storage.doorFrameHeat',
        zero: 'state.off',
        when: fitted('DOOR_FRAME_HEAT'),
      },
      {
        ...percent,
        path: 'floor_heat_intensity',
        label: 'program.floorHeat',
        zero: 'state.off',
        when: (p) => isHumid(p) && isWired('FLOOR_HEATING'),
      },
      { kind: 'switch', path: 'sub_floor_heat', label: 'storage.subFloorHeat', when: fitted('SUB_FLOOR_HEATING') },
      { kind: 'switch', path: 'uv_light', label: 'program.uvLight', when: (p) => isHumid(p) && isWired('UV_LIGHT') },
    ],
  },
];
