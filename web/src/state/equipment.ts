import { formatQuantity, noReading, type Unit } from '~/format/units';
import { optionalText, t } from '~/locales/text.svelte';
import type { ChannelType, EquipmentMapping } from '~/rpc/config';
import { cabinet } from './cabinet.svelte';
import { live, type Source } from './live.svelte';

/** Something that can be wired to a module channel. */
export interface Equipment {
  id: string;
  /** The id of its live value. */
  valueId: string;
  /** The kind of channel it usually takes. */
  channel: ChannelType;
  /** Absent for what is only on or off. */
  unit?: Unit;
}

type Row = [id: string, valueId: string, channel: ChannelType, unit?: Unit];

const numbered = (count: number, row: (n: number) => Row) =>
  Array.from({ length: count }, (_, index) => row(index + 1));

const rows: Row[] = [
  ['ROOM_TEMPERATURE', 'cur.T', 'PT', 'temperature'],
  ['HYGROMETER', 'cur.H', 'AI', 'percent'],
  ['SF_PROBE', 'cur.sf_probe', 'PT', 'temperature'],
  ...numbered(8, (n) => [`EVAPORATOR_TEMPERATURE.${n}`, `cur.eva_temp.${n}`, 'PT', 'temperature']),
  ['CURRENT_MEASUREMENT_COIL', 'cur.steampot_amps', 'AI', 'amps'],
  ['DOOR_SWITCH', 'cur.door_switch', 'DI'],
  ['EMERGENCY_STOP', 'cur.emergency_stop', 'DI'],
  ['FUSE_PHASE_FAULT_RELAY', 'cur.phase_fault', 'DI'],
  ['HEAT_SYSTEM_OVER_HEATING', 'cur.room_heat_overheating', 'DI'],
  ['COMPRESSOR_IN_OPERATION', 'cur.comp_on', 'DI'],
  ['COMPRESSOR_SAFETY_CIRCUIT_OK', 'cur.compressor_safety_circuit_ok', 'DI'],
  ['LOW_PRESSURE_SWITCH', 'cur.low_press', 'DI'],
  ['HIGH_PRESSURE_ALARM', 'cur.high_press', 'DI'],
  ['DEFROST_SAFETY_CIRCUIT_OK', 'cur.defrost_safety_circuit_ok', 'DI'],
  ['LEVEL_SENSOR_STEAM_POT', 'cur.level_sensor', 'DI'],
  ['PIR_SENSOR', 'cur.pir_sensor', 'DI'],
  ['UV_LIGHT_ACTIVATED', 'cur.uv_light_activated', 'DI'],
  ...numbered(4, (n) => [`AUX_INPUT_${n}`, `cur.aux_input_${n}`, 'DI']),
  ['COOLING_PUMP_DOWN_SIGNAL', 'cur.cooling_on', 'DO'],
  ['SWITCH_SUCTION_LINE', 'cur.switch_suction_line', 'DO'],
  ['AIR_HEATING_ELEMENTS', 'cur.heat_on', 'DO'],
  ['FAN_FIXED_SPEED', 'cur.fan_fixed_speed', 'DO'],
  ['FAN_REGULATED', 'cur.fan_speed', 'AO', 'percent'],
  ['DUAL_AIR_FAN_REGULATED', 'cur.dual_air_fan_speed', 'AO', 'percent'],
  ['AIR_CURTAIN_FAN_SPEED', 'cur.air_curtain_fan_speed', 'AO', 'percent'],
  ['SF_BLAST_FAN', 'cur.sf_blast_fan', 'AO', 'percent'],
  ['SF_BLAST_FAN_FIXED_SPEED', 'cur.sf_blast_fan_fixed_speed', 'DO'],
  ['SF_CYCLE_COMPLETE', 'cur.sf_cycle_complete', 'DO'],
  ['STEAM_RODS_IN_STEAM_POT', 'cur.steam_on', 'DO'],
  ['WATER_VALVE_STEAM_POT', 'cur.water_inlet', 'DO'],
  ['DRAIN_VALVE_STEAM_POT', 'cur.water_drain', 'DO'],
  ['STEAM_EXTERNAL_SIGNAL', 'cur.steam_external', 'DO'],
  ['YELT_STEAM_SIGNAL', 'cur.yelt_steam_signal', 'DO'],
  ['YELT_EMPTYING_VALVE', 'cur.yelt_emptying_valve', 'DO'],
  ...numbered(8, (n) => [`EVAPORATOR_HEAT.${n}`, `cur.eva_heat.${n}`, 'DO']),
  ['DRAIN_HEAT_SIGNAL', 'cur.drain_heat_signal', 'DO'],
  ['DRIP_TRAY_HEAT_SIGNAL', 'cur.drip_tray_heat_signal', 'DO'],
  ['DEFROST_ACTIVE', 'cur.defrost_active', 'DO'],
  ['ICE_BUILDUP_ESTIMATE', 'cur.ice_buildup_score', 'AO', 'percent'],
  ['ICE_SKIP_SAFE', 'cur.ice_skip_safe', 'DO'],
  ['DOOR_FRAME_HEAT', 'cur.door_heat', 'DO'],
  ['FLOOR_HEATING', 'cur.floor_heat', 'DO'],
  ['SUB_FLOOR_HEATING', 'cur.sub_floor_heat', 'DO'],
  ['ROOM_LIGHT', 'set.LIGHT', 'DO'],
  ['UV_LIGHT', 'cur.uv_light', 'DO'],
  ['OVEN_ON', 'cur.oven_on', 'DO'],
  ['EXTERNAL_ALARM_SIGNAL', 'cur.external_alarm', 'DO'],
  ['TIMER_EXPIRED', 'cur.timer_expired', 'DO'],
  ...numbered(4, (n) => [`AUX_TIMER_${n}`, `cur.aux_timer_${n}`, 'DO']),
  ['5V_FOR_HYGROMETER', 'cur.5v', 'AO', 'volts'],
];

export const allEquipment: Equipment[] = rows.map(([id, valueId, channel, unit]) => ({ id, valueId, channel, unit }));

export const isInput = (channel: ChannelType) => channel !== 'DO' && channel !== 'AO';

export function equipmentName(id: string): string {
  const [, family = id, number = ''] = /^(.+)[._](\d)$/.exec(id) ?? [];
  return optionalText(`equipment.${family}`, { number }) ?? id;
}

export function terminalName({ addr, type, num }: Pick<EquipmentMapping, 'addr' | 'type' | 'num'>): string {
  return t('io.terminal', { module: addr, channel: `${type} ${num}` });
}

/** While the climate is simulated, only these still reach a module. */
const keptBySimulation = ['DOOR_SWITCH', 'ROOM_LIGHT'];

/** The modules that each live value is read from or written to, by value id. */
export function valueSources(mappings: EquipmentMapping[]): Map<string, Source> {
  const sources = new Map<string, Source>();
  for (const { id, valueId } of allEquipment) {
    const modules = mappings.filter((mapping) => mapping.id === id).map((mapping) => mapping.addr);
    if (modules.length) sources.set(valueId, { modules, modelled: !keptBySimulation.includes(id) });
  }
  return sources;
}

/** The live value in words or with its unit. */
export function equipmentState({ id, valueId, unit }: Equipment): string {
  const value = live.value(valueId);
  if (value === undefined) return noReading;
  if (unit) return formatQuantity(value, unit);
  if (id === 'DOOR_SWITCH') return t(value ? 'state.closed' : 'state.open');
  return t(value ? 'state.on' : 'state.off');
}

/** What a defrost switches: the cooling, which it stops, and the heaters of the evaporators. */
export function defrostValues(evaporatorCount: number): string[] {
  const heaters = Array.from({ length: evaporatorCount }, (_, index) => `cur.eva_heat.${index + 1}`);
  return ['cur.cooling_on', 'cur.defrost_active', ...heaters];
}

/** Whether the cabinet has this equipment; the climate simulation stands in for a fully equipped room. */
export function isFitted(id: string): boolean {
  return cabinet.isWired(id) || live.simulated;
}
