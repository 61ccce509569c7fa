/** Everything that can be asked of the service, and everything it sends unasked, as function signatures. */

import type { AlarmSettings, ConfigSections, GPTimerConfig } from './config';
import type { NetworkCalls, NetworkStreams } from './network';
import type { CurvePoints, ListedKind, ProgramKind, ProgramLists, Programs } from './programs';
import type { ServiceCalls, ServiceNotifications, ServicePushes, ServiceStreams } from './service';
import type {
  Alarm,
  AutoCandidate,
  CabinetEvent,
  GraphEvents,
  InitData,
  LiveObjects,
  Prompt,
  RestartNotice,
  Timer,
  TimerChange,
} from './status';

export interface Calls extends NetworkCalls, ServiceCalls {
  Init(client: { farenheight: boolean; locale: string }): void;
  Run(command: string): void;
  Object(change: { id: keyof LiveObjects; v: unknown }): void;
  CheckServicePin(pin: string): string;
  SetBrightness(percent: number): void;
  SetDateTime(time: number): void;
  GetTimezones(): Record<string, string[]>;
  PlayBeepSample(indication: number): void;

  Load(section: keyof ConfigSections): unknown;
  Save(section: keyof ConfigSections, record: object): void;

  LoadProgram(kind: ProgramKind, slot: string): Programs[ProgramKind];
  NewProgram(kind: ListedKind, preset: string): Programs[ListedKind] | null | undefined;
  SaveProgram(kind: ProgramKind, slot: string, program: Programs[ProgramKind]): void;
  DeleteProgram(kind: ProgramKind, slot: string): void;
  /** The slots are empty where no program is offered to the automatic ones. */
  GetProgramDefaults(): { storage_program_auto: string; proofing_program_auto: string };
  GetRunningProgram(kind: 'storage' | 'proofing'): { slot: string; phase: number };
  FindAutoProgramCandidate(): AutoCandidate;
  GetCurvePoints(from: number, to: number, curve: number, factor: number, seconds: number, samples: 0): CurvePoints;
  StoreSetpointsInProgram(slot: string, temperature: number, humidity: number): void;

  AckAlarms(): void;
  ReadAlarms(skip: number, count: number): Alarm[] | null;
  TestAlarms(first: boolean, second: boolean): void;
  LoadAlarmSettings(): AlarmSettings;
  LoadAlarmDefaults(): AlarmSettings;
  SaveAlarmSettings(settings: AlarmSettings): void;

  ReadEvents(skip: number, count: number): CabinetEvent[] | null;
  ReadGraphDays(
    level: number,
    evaporators: number,
    probe: boolean,
    day: number,
    count: number,
    digests: number[],
  ): Uint8Array;
  ReadGraphEvents(day: number, count: number, digests: number[]): GraphEvents;
  ReadMultiLogBinary(from: number, to: number, evaporators: number, noDuties: boolean, withEdges: boolean): Uint8Array;

  GetGPTimerConfigs(): GPTimerConfig[];
  SaveGPTimerConfigs(configs: GPTimerConfig[]): void;
  /** Answers the new timer's id, or 0 when the list is full. */
  TimerAdd(minutes: number): number;
  TimerSet(id: number, minutes: number): void;
  TimerRemove(id: number): void;
  TimerStart(id: number): void;
  TimerPause(id: number): void;
  TimerResume(id: number): void;
  TimerStop(id: number): void;
}

export interface Notifications extends ServiceNotifications {
  SetValue(id: string, value: number): void;
  UIPromptResult(answer: { group: string; id: string; result: number }): void;
  StartUserIdle(): void;
  EndUserIdle(): void;
  ReportCrazyTouch(): void;
  Log(text: string): void;
}

/** The result type is that of one item. */
export interface Streams extends NetworkStreams, ServiceStreams {
  /** id, value, id, value ... */
  StreamValues(): (string | number)[];
  StreamDiagValues(): (string | number)[] | undefined;
  StreamObjects(): Partial<LiveObjects>;
  TimerStream(): TimerChange;
  /** The stored events as a list, then single events. */
  StreamEvents(from: number): CabinetEvent[] | CabinetEvent | undefined;
  StreamLogBinary(series: string, from: number): Uint8Array;
  StreamMultiLogBinary2(from: number, evaporators: number, probe: boolean): Uint8Array;
  StreamTimingsBinary(series: string, from: number): Uint8Array;
}

export interface Pushes extends ServicePushes {
  InitData(data: InitData): void;
  Heartbeat(): void;
  ServerTime(unixMs: number): void;
  Restarting(notice: RestartNotice): void;
  UIPrompt(prompts: Prompt[] | null): void;
  ActiveAlarms(alarms: Alarm[] | null): void;
  Equipment(ids: string[] | null): void;
  Programs(lists: ProgramLists): void;
  ProgramChanged(change: { type: ProgramKind; slot: string }): void;
  StorageProgramSelected(slot: string): void;
  ProofingProgramSelected(slot: string): void;
  Timers(timers: Timer[] | null): void;
  GPTimerConfigsChanged(configs: GPTimerConfig[]): void;
}
