import { SvelteMap } from 'svelte/reactivity';
import { t } from '~/locales/text.svelte';
import { missingValue, Mode, type LiveObjects, type ModeName } from '~/rpc/status';
import { connection, follow, rpc } from './connection.svelte';

const modeNames = Object.keys(Mode) as ModeName[];

/** Where a value is read from or written to. */
export interface Source {
  /** The addresses of the I/O modules. */
  modules: string[];
  /** The climate simulation stands in for it while it runs. */
  modelled: boolean;
}

/** The cabinet's values and status objects, as the service streams them. */
class Live {
  readonly #values = new SvelteMap<string, number>();
  readonly #objects = new SvelteMap<string, unknown>();
  #sources = $state.raw(new Map<string, Source>());

  /** The last mode known, which keeps its view on screen through a lost connection. */
  readonly mode = $derived(modeNames.find((name) => Mode[name] === this.#values.get('set.MODE')));

  /** Whether a model of the room stands in for the sensors. */
  readonly simulated = $derived(Boolean(this.#values.get('sys.simulate')));

  get arrived(): boolean {
    return this.#values.size > 0 && this.#objects.size > 0;
  }

  /** Undefined without a reading, and while it is not known: an old figure must not pass for a live one. */
  value(id: string): number | undefined {
    const value = this.unknown(id) ? undefined : this.#values.get(id);
    return value === missingValue ? undefined : value;
  }

  /** Why the value is not known, though the service has one: it is out of contact, or the value's module is. */
  unknown(id: string): string | undefined {
    if (!connection.online) return t('reading.offline');
    const source = this.#sources.get(id);
    if (!source || (source.modelled && this.simulated)) return undefined;
    if (source.modules.some((address) => this.#isSilent(address))) return t('reading.busFault');
    return undefined;
  }

  /** The first reason why one of the values is not known, or a command to their equipment could not reach it. */
  firstUnknown(...ids: string[]): string | undefined {
    return ids.map((id) => this.unknown(id)).find(Boolean);
  }

  /** By value id, from the equipment's wiring. */
  takeSources(sources: Map<string, Source>): void {
    this.#sources = sources;
  }

  isOn(id: string): boolean {
    return Boolean(this.value(id));
  }

  object<Id extends keyof LiveObjects>(id: Id): LiveObjects[Id] | undefined {
    return (this.#objects.get(id) ?? undefined) as LiveObjects[Id] | undefined;
  }

  /** Temperatures in °C. The new value shows once the service has taken it. */
  set(id: string, value: number | boolean): void {
    rpc.notify('SetValue', id, Number(value));
  }

  /** Follows the values and objects for the life of the calling component. */
  follow(): void {
    follow('StreamValues', () => [], { item: (pairs) => this.#takeValues(pairs) });
    follow('StreamObjects', () => [], {
      item: (objects) => Object.entries(objects).forEach(([id, object]) => this.#objects.set(id, object)),
    });
  }

  /** Adds the raw and unfiltered readings (ids ending in _raw and _nf) for the life of the calling component. */
  followDiagnostics(): void {
    follow('StreamDiagValues', () => [], { item: (pairs) => this.#takeValues(pairs ?? []) });
  }

  /** A module is silent once it has been reported so and, while nothing is simulated, until it is first heard. */
  #isSilent(address: string): boolean {
    const dataValid = this.object('QuodraInfo_v2')?.items?.[address]?.dataValid;
    return this.simulated ? dataValid === false : dataValid !== true;
  }

  #takeValues(pairs: (string | number)[]): void {
    for (let i = 0; i + 1 < pairs.length; i += 2) this.#values.set(String(pairs[i]), Number(pairs[i + 1]));
  }
}

export const live = new Live();
