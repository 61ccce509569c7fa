import { SvelteMap } from 'svelte/reactivity';
import { t } from '~/locales/text.svelte';
import type { Range } from '~/rpc/config';
import type { ListedKind, ProgramInfo, ProgramKind, ProgramLists, Programs } from '~/rpc/programs';
import { cabinet } from './cabinet.svelte';
import { rpc } from './connection.svelte';

/** The service tells storage from proofing by a slot's first letter. */
const slotPrefixes = { auto: 'A', storage: 'S', proofing: 'P' };

/** For a program without a type, or with one that has no range of its own. */
const widestRanges: Record<'storage' | 'proofing', Range> = { storage: [-33, 20], proofing: [-20, 45] };

const bySlot = (a: ProgramInfo, b: ProgramInfo) => a.slot.localeCompare(b.slot, 'en', { numeric: true });

/** The cabinet's programs and the presets that new ones start from. */
class ProgramLibrary {
  lists = $state.raw<ProgramLists>();
  readonly #revisions = new SvelteMap<string, number>();

  list(kind: ListedKind): ProgramInfo[] {
    return [...(this.lists?.[kind].programs ?? [])].sort(bySlot);
  }

  /** The programs that the storage or proofing mode can run. */
  manual(kind: 'storage' | 'proofing'): ProgramInfo[] {
    return this.list(kind).filter((program) => program.use_in_manual);
  }

  /** Programs as the options of a choice. */
  options(kind: ListedKind, offered = this.list(kind)): { value: string; label: string; hint?: string }[] {
    return offered.map(({ slot, comments }) => ({ value: slot, label: this.name(kind, slot), hint: comments }));
  }

  presets(kind: ListedKind): ProgramInfo[] {
    return [...(this.lists?.[kind].presets ?? [])].sort(bySlot);
  }

  find(kind: ListedKind, slot: string): ProgramInfo | undefined {
    return this.lists?.[kind].programs?.find((program) => program.slot === slot);
  }

  /** The name to show for a slot, with the cabinet's program prefix. */
  name(kind: ListedKind, slot: string): string {
    const program = this.find(kind, slot);
    if (!program) return t(slot ? 'program.missing' : 'program.none');
    return [cabinet.config.general.programPrefix, program.name || slot].filter(Boolean).join(' ');
  }

  freeSlot(kind: ListedKind): string {
    let number = 1;
    while (this.find(kind, slotPrefixes[kind] + number)) number++;
    return slotPrefixes[kind] + number;
  }

  /** The set points that programs of a type may have. */
  temperatureRange(kind: 'storage' | 'proofing', type = ''): { min: number; max: number } {
    const [min, max] = cabinet.config.system.ranges[type.toLowerCase()] ?? widestRanges[kind];
    return { min, max };
  }

  humidityRange(kind: 'storage' | 'proofing'): { min: number; max: number } {
    const [min = 0, max = 99] = cabinet.config[kind].Hrange ?? [];
    return { min, max };
  }

  /** A resource that loads through this follows the program's changes, from whichever browser. */
  load<K extends ProgramKind>(kind: K, slot: string): Promise<Programs[K]> {
    this.#revisions.get(`${kind}/${slot}`);
    return rpc.call('LoadProgram', kind, slot) as Promise<Programs[K]>;
  }

  async save<K extends ProgramKind>(kind: K, slot: string, program: Programs[K]): Promise<void> {
    await rpc.call('SaveProgram', kind, slot, program);
    this.changed(kind, slot);
  }

  changed(kind: ProgramKind, slot: string): void {
    const key = `${kind}/${slot}`;
    this.#revisions.set(key, (this.#revisions.get(key) ?? 0) + 1);
  }
}

export const programs = new ProgramLibrary();
