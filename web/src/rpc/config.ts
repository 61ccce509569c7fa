/** The configuration records. Temperatures are in °C, times of day in seconds after midnight, weekdays from Sunday. */

export type Range = [min: number, max: number];

export interface GeneralConfig {
  system: {
    tz: string;
    countryCode: string;
    tempDecimals: number;
    quickLanguages: string[] | null;
    accessiblePrograms: string[] | null;
    /** By lower-case program type. */
    ranges: Record<string, Range>;
    defaultRanges: Record<string, Range>;
    userIdleTimeout: number;
    lockTimeout: number;
    unlockDelay: number;
    clickDelay: number;
    profile: string;
    timerIndication: number;
    timerDismissByDoor: boolean;
    fixedTimersEnabled: boolean;
    fixedTimersCount: number;
    userLockPin: string;
    brand: string;
  };
  autoStart: { time: string; program: string };
  storage: { program: string; Hrange: Range };
  proofing: { program: string; Hrange: Range };
  gpTimers: GPTimerConfig[];
  general: EquipmentGeneral;
}

export interface EquipmentGeneral {
  name: string;
  roomType: string;
  orderNumber: string;
  evaporatorCount: number;
  monitorCPU: boolean;
  showMode: boolean;
  showModeInterval: number;
  logInStandby: boolean;
  programPrefix: string;
}

export const GPTimerAction = { none: 0, output: 1, workMode: 2, pulse: 3 } as const;

export interface GPTimerConfig {
  name: string;
  icon: string;
  action: number;
  pulseDuration: number;
}

export type ChannelType = 'DI' | 'DO' | 'AI' | 'AO' | 'PT';

export interface EquipmentMapping {
  type: ChannelType;
  id: string;
  addr: string;
  num: number;
  settings?: { id: string; value: string }[];
  scaling?: { external: number[]; internal: number[] };
  offset?: number;
  filter?: number;
  min_value?: number;
  use_as_room_air_heat?: boolean;
  dev?: number;
}

export interface EquipmentConfig {
  general: EquipmentGeneral;
  mappings: EquipmentMapping[] | null;
}

export interface Bus {
  /** Any other role leaves the bus unused. */
  role: 'quodra' | 'co2-sensor' | 'disable';
  numQuodra: number;
  baudrate: number;
  /** Data bits, parity and stop bits: 8N1. */
  format: string;
}

export interface ModbusSlaveConfig {
  slave_id: number;
  enable_tcp: boolean;
  enable_rs232: boolean;
  rs232_baudrate: number;
  enable_rs485: boolean;
  rs485_baudrate: number;
}

export interface ScheduleDay {
  type: 'off' | 'auto' | 'proofing' | 'storage';
  /** Empty: no bake on this weekday. */
  program: string;
  time: number;
  /** Leaves out the coming occurrence only. */
  skip: boolean;
}

export interface SimpleSchedule {
  days: ScheduleDay[];
  /** Dates written as 2026-12-24. */
  exclusions?: string[];
}

export const AutoStartFunction = { standby: 0, proofing: 1, storage: 2 } as const;

export interface AutoStartEntry {
  day: number;
  startTime: number;
  func: number;
  program: string;
  bakingTime: number;
  heatBoost: boolean;
  tset: number;
  hset: number;
  skip: boolean;
}

export interface AutoStartConfig {
  entries: AutoStartEntry[] | null;
  exclusions: string[] | null;
}

export interface AlarmSettings {
  inhibit: number[] | null;
  steam_max_filling_cycles: number;
  steam_weak_time: number;
  steam_weak_deviation: number;
  steam_min_time_between_fillings: number;
  cooling_failure: { duration: number; delta_temp: number };
  cooling_max_delay_compressor: number;
  cooling_compressor_safety_circuit: number;
  heat_max_time: number;
  heat_max_temp_diff: number;
  defrost_max_time: number;
  general_door_max_time: number;
  uv_max_op_hours: number;
  max_room_temp: number;
  aux_alarms: { text: string; delay: number; inputs: { id: string; pol: string }[] }[];
}

/** The records behind "Load" and "Save", by section name. */
export interface ConfigSections {
  general: GeneralConfig;
  equipment: EquipmentConfig;
  'io-bus-devices': { devices: Bus[] | null };
  'modbus-server': ModbusSlaveConfig;
  'simple-schedule': SimpleSchedule;
  'auto-start': AutoStartConfig;
}
