import { t } from '~/locales/text.svelte';
import type { ChannelType, EquipmentMapping as Mapping } from '~/rpc/config';
import { equipmentName, isInput, type Equipment } from '~/state/equipment';
import { channelCounts } from '../common/modules';

/** The kinds of channel, as the page groups them. */
export const groups = {
  sensors: ['PT', 'AI'],
  contacts: ['DI'],
  relays: ['DO'],
  analogueOutputs: ['AO'],
} satisfies Record<string, ChannelType[]>;

export type Group = keyof typeof groups;

export const isIn = (group: Group, type: ChannelType) => groups[group].some((member) => member === type);

const terminalOf = ({ addr, type, num }: Pick<Mapping, 'addr' | 'type' | 'num'>) => `${addr} ${type} ${num}`;

export const byTerminal = (a: Mapping, b: Mapping) =>
  terminalOf(a).localeCompare(terminalOf(b), 'en', { numeric: true });

/** The module's whole signal range against a usual range of the value. */
export function usualScaling({ unit }: Equipment, type: ChannelType): Mapping['scaling'] {
  const top = unit === 'amps' ? 20 : unit === 'volts' ? 10 : 100;
  return { external: [0, type === 'AI' ? 1000 : 100], internal: [0, top] };
}

/** Puts the equipment on the first free channel of its kind. */
export function newMapping(equipment: Equipment, modules: string[], mappings: Mapping[]): Mapping {
  const { id, channel: type, unit } = equipment;
  const taken = new Set(mappings.map(terminalOf));
  const terminals = modules.flatMap((addr) =>
    Array.from({ length: channelCounts[type] }, (_, index) => ({ addr, type, num: index + 1 })),
  );
  const terminal = terminals.find((each) => !taken.has(terminalOf(each))) ?? { addr: modules[0] ?? '', type, num: 1 };
  return { id, ...terminal, scaling: type === 'AI' || unit === 'volts' ? usualScaling(equipment, type) : undefined };
}

/** The service clamps to the two values, and an output to the two signals as well, so those must rise. */
function isUsable({ type, scaling }: Mapping): boolean {
  if (!scaling) return true;
  const [signalLow = 0, signalHigh = 0] = scaling.external;
  const [low = 0, high = 0] = scaling.internal;
  return low < high && (isInput(type) ? signalLow !== signalHigh : signalLow < signalHigh);
}

/** What would make the equipment misbehave. One input may well serve two purposes, but one output cannot. */
export function objectionTo(mappings: Mapping[]): string | undefined {
  const drivers = new Map<string, string>();
  for (const mapping of mappings) {
    const name = equipmentName(mapping.id);
    if (!isUsable(mapping)) return t('wiring.badScaling', { name });
    const first = drivers.get(terminalOf(mapping));
    if (first) return t('wiring.clash', { first, second: name });
    if (!isInput(mapping.type)) drivers.set(terminalOf(mapping), name);
  }
}
