import type { Option } from '~/components/kit';
import { t } from '~/locales/text.svelte';
import type { Bus, EquipmentMapping } from '~/rpc/config';
import type { ModuleInfo } from '~/rpc/service';
import { loadSection } from '~/state/cabinet.svelte';
import { connection } from '~/state/connection.svelte';
import { live } from '~/state/live.svelte';

/** How many channels of each kind an I/O module has. */
export const channelCounts = { PT: 3, AI: 3, DI: 13, DO: 16, AO: 2 };

/** A module's address is the number of its bus and its slot: 1.2. */
export function modulesOn({ role, numQuodra }: Bus, busIndex: number): string[] {
  return Array.from({ length: role === 'quodra' ? numQuodra : 0 }, (_, slot) => `${busIndex + 1}.${slot + 1}`);
}

export async function loadModules(): Promise<string[]> {
  return (await loadSection('io-bus-devices')).devices?.flatMap(modulesOn) ?? [];
}

export async function loadMappings(): Promise<EquipmentMapping[]> {
  return (await loadSection('equipment')).mappings ?? [];
}

export const moduleOptions = (addresses: string[]): Option<string>[] =>
  addresses.map((address) => ({ value: address, label: t('bus.module', { address }) }));

/** What a module reports of itself, while it answers. */
export function answering(address: string): ModuleInfo | undefined {
  const info = live.object('QuodraInfo_v2')?.items?.[address];
  return connection.online && info?.dataValid ? info : undefined;
}

export const baudRates = (): Option<number>[] =>
  [2400, 4800, 9600, 19200, 38400, 57600, 115200].map((value) => ({ value, label: String(value) }));
