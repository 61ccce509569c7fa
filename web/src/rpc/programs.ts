/** The four program records. Temperatures are in °C; the editors' field tables give the other units. */

export interface Programs {
  auto: AutoProgram;
  storage: StorageProgram;
  proofing: ProofingProgram;
  defrost: DefrostProgram;
}

export type ProgramKind = keyof Programs;

/** The kinds that have named programs and presets; a cabinet has just one defrost program. */
export type ListedKind = Exclude<ProgramKind, 'defrost'>;

export interface ProgramInfo {
  slot: string;
  type?: string;
  name?: string;
  comments?: string;
  use_in_auto?: boolean;
  use_in_manual?: boolean;
  use_humidity?: boolean;
}

export type ProgramLists = Record<ListedKind, { presets?: ProgramInfo[]; programs?: ProgramInfo[] }>;

/** Both coordinates run from 0 at the start of the thaw to 1 at its end. */
export interface CurvePoints {
  points: { x: number; y: number }[];
  totalSeconds: number;
}

export const DefrostType = { none: 0, naturalTime: 1, naturalSensor: 2, active: 4 } as const;
export const ThawingCurve = { classic: 0, linear: 1, timed: 2 } as const;
export const AfterMode = { standby: 0, proofing: 1, storage: 2 } as const;
export const ProceedAction = {
  door: 0,
  button: 1,
  setpoint: 2,
  duration: 3,
  countdown: 4,
  deadline: 5,
  time: 6,
} as const;

/** The phases of an automatic program; the index is the phase's number. */
export const phases = ['preCooling', 'retarding', 'storage1', 'storage2', 'thawing', 'proofing', 'cooling'] as const;
export type Phase = (typeof phases)[number];

interface StartStop {
  start: number;
  stop: number;
}

interface MinMax {
  min: number;
  max: number;
}

/** What storage and proofing programs have in common. */
export interface ClimateProgram {
  name: string;
  comments: string;
  type: string;
  accessible_in_manual_mode: boolean;
  accessible_in_auto_mode: boolean;
  setpoints: { fixed: boolean; t: number; h: number; user_changeable?: boolean };
  uv_light: boolean;
  fan_speed_idle: MinMax;
  fan_speed_cooling: number;
  enable_dehumidification: boolean;
  hysteresis_dehumidification: StartStop;
  floor_heat_intensity: number;
  door_beep_after: number;
  dual_air_hold_temp: number;
}

export interface FreezeCycle {
  name: string;
  t: number;
  cycle_time: number;
  fan_speed: number;
  mode?: string;
  probe_t?: number;
}

export interface StorageProgram extends ClimateProgram {
  allow_boost_cooling: boolean;
  allow_work_mode: boolean;
  cooling_mode: number;
  hysteresis: StartStop;
  delay_start_compressor: number;
  soft_cooling_fan_high_speed_below: number;
  min_time_compressor: number;
  safe_start_threshold: number;
  safe_start_duty_cycle: number;
  suction_switch_temp: number;
  blast_fan: number;
  enable_humidification: boolean;
  hysteresis_humidification: StartStop;
  steam_settings_program: string;
  defrost: { type: number; time: number; stop_at: number; auto_schedule: boolean };
  defrost_schedule: number[] | null;
  defrost_skip_max_hours: number;
  defrost_skip_ice_threshold: number;
  door_frame_heat: number;
  sub_floor_heat: boolean;
  door_light_on_time: number;
  freezer_delay_stop: number;
  freezer_max_stop_time: number;
  freezer_max_over_setpoint: number;
  pir_mode: number;
  pir_max_stop_time: number;
  pir_max_over_setpoint: number;
  air_curtain_active: boolean;
  air_curtain_fan_speed: MinMax;
  air_curtain_stop_during_defrost: boolean;
  sf?: { cycles?: FreezeCycle[] };
  dual_air_hold_fan_range: MinMax;
  dual_air_hold_fan_factor: number;
  dual_air_pid_heat: number;
  dual_air_heat_fan_speed2: MinMax;
  dual_air_idle_fan_duty_cycle: number;
  dual_air_ev_fan_delay_stop: number;
}

export interface ProofingProgram extends ClimateProgram {
  allow_heat_boost: boolean;
  min_power_consumption: number;
  max_power_consumption: number;
  water_valve_opening_time: number;
  delay_after_water_valve: number;
  steam_pot_rinsing_interval: number;
  measurement_time: number;
  pid_steam: number;
  water_type: number;
  init_steampot: number;
  delay_after_cooling: number;
  steam_systems: { internal: boolean; external: boolean; yelt: boolean };
  inactive_before_emptying: number;
  yelt_min_operation: number;
  yelt_emptying_interval: number;
  steam_external_hysteresis: StartStop;
  steam_external_delay_after_cooling: number;
  steam_external_min_fan_speed: number;
  heating_while_steaming: boolean;
  heating_overlap: number;
  pid_heat: number;
  heat_delay_after_cooling: number;
  reserved_heat: number;
  max_heat: number;
  min_fan_speed_while_heating: number;
  allow_cooling: boolean;
  hysteresis_cooling: StartStop;
  cooling_program: string;
  cooling_opening_time: number;
  cooling_settings_program: string;
  dehumid_cycle_time: number;
  door_delay_stop: number;
}

interface DefrostStage {
  drainHeat: number;
  dripTrayHeat: number;
}

export interface DefrostProgram {
  preHeating: DefrostStage & { maxTime: number; t: number; fanSpeed: number };
  heatHigh: DefrostStage & { time: number; maxTemp: number; evapHeat: number[] };
  heatLow: DefrostStage & { maxTime: number; evapHeat: number[]; evapStopTemp: number[] };
  dripTime: DefrostStage & { time: number };
  preCooling: DefrostStage & { maxTime: number; evapTemp: number[] };
}

interface PhaseClimate {
  light: boolean;
  t: number;
  h: number;
  program: string;
}

interface ColdPhase extends PhaseClimate {
  no_defrost: boolean;
}

export interface Proceed {
  action: number;
  value?: number;
}

export interface AutoProgram {
  based_on?: string;
  name: string;
  comments: string;
  pre_cooling: ColdPhase & { proceed: Proceed; auto_start: boolean; auto_start_time: number; max_time: number };
  retarding: ColdPhase & { proceed: Proceed };
  storage1: ColdPhase;
  storage2?: ColdPhase & { duration: number };
  thawing: Omit<PhaseClimate, 't'> & { curve: number; duration: number; factor: number; add_steam_above: number };
  proofing: PhaseClimate & {
    duration: number;
    indications: number;
    oven_start: number;
    recool: { enabled: boolean; delay: number; t: number; program: string };
  };
  cooling: ColdPhase & { factor: number };
  after?: PhaseClimate & { mode: number; add_cooling_curve: boolean };
}
