/** Diagnosis and upkeep: the I/O modules, counters, backups and updates. */

export interface ModuleInfo {
  state: number;
  version: number;
  dataValid: boolean;
  ambient?: number;
}

/** A counter that is left out is zero in the first item of the stream, and unchanged in the later ones. */
export interface Counters {
  uv_light_op_secs?: number;
  steampot?: {
    clear_time?: number;
    op_secs?: number;
    op_cycles?: number;
    max_amps?: number;
    clean_cycles?: number;
    secs_since_clean?: number;
    drain_cycles?: number;
    water_cycles?: number;
  };
}

export const BackupStatus = { pending: 0, running: 1, completed: 2, failed: 3 } as const;

export interface BackupJob {
  ID: string;
  Status: number;
  Error?: string;
  /** The records were in memory only, so the archive holds no recorded data. */
  WithoutHistory?: boolean;
}

export type BackupSource = 'usb' | 'local' | 'upload' | 'factory';

/** What a backup says about itself. */
export interface BackupFacts {
  /** Unix seconds when it was made; absent when it does not say. */
  written?: number;
  name?: string;
  roomType?: string;
  orderNumber?: string;
  version?: string;
  /** It comes from the panel that serves this page. */
  thisCabinet: boolean;
  /** It holds recorded data: none when it was made while the records were kept in memory only. */
  history: boolean;
}

export type RestoreGroups = Record<'general' | 'eqc' | 'programs' | 'presets' | 'auto_schedule' | 'logdata', boolean>;

/** The one source of updates that is not the path of a package. */
export const internetSource = 'Internet';

export interface Release {
  /** With a leading v. */
  version: string;
  info?: string;
  date?: string;
  size?: number;
}

export interface DownloadProgress {
  bytesRead: number;
  totalBytes: number;
}

/** In place of an output's index. */
export const allOutputs = -1;

export interface ServiceCalls {
  /** Outputs count from 0 here. */
  SetOutput(module: string, output: number): void;
  UnsetOutput(module: string, output: number): void;

  FindBackupTargets(): string[] | null | undefined;
  BackupToFile(target: string, name: string): void;
  CreateRemoteBackup(): BackupJob;
  GetBackupJobStatus(id: string): BackupJob;
  GetAvailableBackups(source: BackupSource): string[] | null | undefined;
  GetBackupFacts(source: BackupSource, name: string): BackupFacts;
  GetFactoryDefaults(): string[] | null | undefined;
  /** Answers when the restore has begun. Only the restart tells that it has succeeded. */
  RestoreBackup(source: BackupSource, name: string, groups: Partial<RestoreGroups>): void;

  FindUpdateSources(): string[] | null | undefined;
  GetUpdatesInSource(source: string): Release[] | null | undefined;
  InstallUpdate(source: string, version: string): void;

  Reboot(): void;
  /** Ends the program, which is then started again. It is answered only where it is refused. */
  Shutdown(): void;
}

export interface ServiceNotifications {
  UnsetOutput(module: string, output: number): void;
}

export interface ServiceStreams {
  StreamStats(): Counters;
  /** The stored lines as a list, then single lines. */
  StreamDebugLog(): string[] | string | null | undefined;
}

export interface ServicePushes {
  UpdateDownloadProgress(progress: DownloadProgress): void;
}

export interface ServiceObjects {
  /** By module address. */
  QuodraInfo_v2: { items: Record<string, ModuleInfo> | null };
}
