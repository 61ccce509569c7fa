/** What the service reports about the running cabinet. Times are Unix seconds unless a comment says otherwise. */

import type { EquipmentGeneral, GeneralConfig } from './config';
import type { NetworkObjects } from './network';
import type { AutoProgram, Phase, ProgramLists } from './programs';
import type { ServiceObjects } from './service';

/** Stands for "no reading" wherever the service has only a number to send. */
export const missingValue = -1e9;

export const Mode = { auto: 0, storage: 1, proofing: 2, standby: 4 } as const;
export type ModeName = keyof typeof Mode;

export interface ServiceState {
  version: string;
  /** Milliseconds. */
  serverTime: number;
  /** Milliseconds. */
  serverStartTime: number;
  clientCodeSha256?: string;
  lastAlarmTimestamp?: number;
  myClientId: number;
  deviceId: string;
  /** The database could not be opened: what is recorded now is lost at the next start. */
  recordsInMemory?: boolean;
}

export interface InitData {
  config: GeneralConfig;
  state: ServiceState;
  programs?: ProgramLists;
  equipment?: string[];
}

export interface RestartNotice {
  reason: string;
  estimatedMs: number;
}

export interface Prompt {
  group: string;
  id: string;
  args?: unknown[];
  due?: number;
  choices?: string[];
}

export interface Alarm {
  code: number;
  start: number;
  /** Absent while the fault lasts. */
  end?: number;
  /** When it was acknowledged while its fault lasts: it is silenced, and stays listed until the fault ends. */
  ack?: number;
  /** The room's climate when it was raised; absent for an alarm raised before the first reading. */
  t?: number;
  h?: number;
  /** What it concerns where one code stands for several faults: for 901, a file or folder of the memory card. */
  dev?: string;
  text?: string;
}

export interface CabinetEvent {
  ts: number;
  ty: string;
  d?: string;
}

export interface GraphEvents {
  days: { day: number; digest: number; notModified?: boolean; ev?: [ts: number, ty: string, d?: string][] }[];
}

export interface TimerChange {
  id: number;
  state: 'stopped' | 'running' | 'paused' | 'completed';
  startedAt?: number;
  /** Seconds elapsed. */
  value?: number;
}

export interface Timer extends TimerChange {
  /** Minutes. */
  duration: number;
  isGP: boolean;
  gpIndex: number;
}

export interface AutoCandidate {
  slot: string;
  /** RFC 3339. */
  baking_time: string;
  dst_transition: boolean;
}

export const AutoState = { noProgram: 1, awaitStart: 6 } as const;

export interface AutoStatus {
  slot: string;
  data: AutoProgram | null;
  bakingTime: number;
  dstTransition?: boolean;
  /** Planned seconds of the phases that have a fixed length. */
  times: Partial<Record<Phase, number>> | null;
}

export interface AutoUpdate {
  state: number;
  /** When the running phase began. */
  start: number;
  end?: number;
  progress?: number;
  phase?: number;
  waitingOnDoor?: boolean;
  endTimes?: Partial<Record<Phase, number>>;
}

export interface DefrostStatus {
  type: number;
  startTime: number;
  phase?: number;
  progress: number;
  afterAction?: 'continue' | 'standby';
}

export const SteampotFlag = { cleaning: 1, flushing: 2, emptying: 4, initializing: 8 } as const;

export interface AirCycleStatus {
  /** Milliseconds. */
  cycleStart?: number;
  /** Seconds of the 100 s cycle. */
  steaming?: number;
  heating?: number;
  heatBlocked?: boolean;
  ramping?: boolean;
  cooling?: boolean;
  heatIsFirst?: boolean;
  steamBlocked?: boolean;
  steamMinTemp?: number;
}

export interface FreezeResult {
  name: string;
  reason: 'time' | 'limit' | 'target';
  startTime: number;
  endTime: number;
  probeT: number;
  probeStart: number;
  probeEnd: number;
  air: number;
}

export interface LiveObjects extends NetworkObjects, ServiceObjects {
  General: EquipmentGeneral;
  Message: unknown;
  AutoStatus: AutoStatus;
  AutoUpdate: AutoUpdate;
  AutoStartStatus: { time: number; dstAdjusted: boolean; func: number; program: string };
  AirCycleStatus: AirCycleStatus;
  SteampotStatus: { flags: number; blocked?: boolean; end?: number };
  DefrostStatus: DefrostStatus;
  DefrostFactors: number[];
  SFCycleResult: FreezeResult;
}
