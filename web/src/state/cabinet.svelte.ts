import type { ConfigSections, GeneralConfig, GPTimerConfig, Range } from '~/rpc/config';
import type { InitData, ServiceState } from '~/rpc/status';
import { clock } from './clock.svelte';
import { rpc } from './connection.svelte';
import type { Patch } from './patch';

const maxEvaporators = 8;
const proofingHumidityRange: Range = [20, 95];
const activeDefrostTypes = ['DC', 'KF', 'SF', 'HDC'];

/** How this cabinet is built and set up. No screen is drawn before `known` is true. */
class Cabinet {
  #config = $state.raw<GeneralConfig>();
  #service = $state.raw<ServiceState>();
  /** The ids of the equipment that is wired to a module. */
  equipment = $state.raw<string[]>([]);

  get known(): boolean {
    return this.#config !== undefined;
  }

  get config(): GeneralConfig {
    return required(this.#config);
  }

  get service(): ServiceState {
    return required(this.#service);
  }

  get evaporatorCount(): number {
    return Math.min(Math.max(this.config.general.evaporatorCount ?? 0, 0), maxEvaporators);
  }

  /** How long the buttons that start or stop something must be held. */
  get holdMs(): number {
    return this.config.system.clickDelay ?? 1500;
  }

  get offersDefrostProgram(): boolean {
    return this.types('storage').some((type) => activeDefrostTypes.includes(type));
  }

  offers(feature: 'AUTO' | 'AUTO_START' | 'STORAGE' | 'PROOFING'): boolean {
    const typed = feature === 'STORAGE' || feature === 'PROOFING';
    return this.#accessible.some((entry) => entry === feature || (typed && entry.startsWith(`${feature}_`)));
  }

  /** The storage or proofing type codes that this cabinet can run. */
  types(kind: 'storage' | 'proofing'): string[] {
    const prefix = `${kind.toUpperCase()}_`;
    return this.#accessible.filter((entry) => entry.startsWith(prefix)).map((entry) => entry.slice(prefix.length));
  }

  isWired(equipmentId: string): boolean {
    return this.equipment.includes(equipmentId);
  }

  take({ config, state, equipment }: InitData): void {
    this.#takeConfig(config);
    this.#service = state;
    this.equipment = equipment ?? [];
  }

  takeSelection(kind: 'storage' | 'proofing', program: string): void {
    if (this.#config) this.#config = { ...this.#config, [kind]: { ...this.#config[kind], program } };
  }

  takeGPTimers(gpTimers: GPTimerConfig[]): void {
    if (this.#config) this.#config = { ...this.#config, gpTimers };
  }

  /** Changes the named settings only. The service tells the other browsers, but not the one that saved. */
  async saveGeneral(patch: Patch<GeneralConfig>): Promise<void> {
    await rpc.call('Save', 'general', patch);
    this.#takeConfig(await loadSection('general'));
  }

  get #accessible(): string[] {
    return this.config.system.accessiblePrograms ?? [];
  }

  #takeConfig(config: GeneralConfig): void {
    this.#config = { ...config, proofing: { ...config.proofing, Hrange: proofingHumidityRange } };
    clock.useZone(config.system.tz);
  }
}

function required<T>(value: T | undefined): T {
  if (value === undefined) throw new Error('the initial data has not arrived');
  return value;
}

export const cabinet = new Cabinet();

export function loadSection<S extends keyof ConfigSections>(section: S): Promise<ConfigSections[S]> {
  return rpc.call('Load', section) as Promise<ConfigSections[S]>;
}

/** Replaces a whole section. The general settings are merged instead, by `cabinet.saveGeneral`. */
export function saveSection<S extends Exclude<keyof ConfigSections, 'general'>>(section: S, record: ConfigSections[S]) {
  return rpc.call('Save', section, record);
}
