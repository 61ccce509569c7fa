import type { TextKey } from '~/locales/text.svelte';
import type { WiredConfig } from '~/rpc/network';

/** A dotted IPv4 address as a number. Leading zeros are refused, because some tools read them as octal. */
function parse(text: string): number | undefined {
  const parts = text.split('.');
  if (parts.length !== 4 || !parts.every((part) => /^(0|[1-9]\d{0,2})$/.test(part) && Number(part) < 256)) return;
  return parts.reduce((address, part) => address * 256 + Number(part), 0);
}

export const isAddress = (text: string) => parse(text) !== undefined;

export const isMask = (text: string) => /^1{1,32}0*$/.test((parse(text) ?? 0).toString(2).padStart(32, '0'));

/** What would leave the cabinet unreachable with these settings, whose fields are each well formed or empty. */
export function objectionTo({ method, ip, mask, gateway }: WiredConfig): TextKey | undefined {
  if (method === 'auto') return;
  if (!ip || !mask) return 'wired.incomplete';
  const subnetOf = (address: string) => (parse(address) ?? 0) & (parse(mask) ?? 0);
  if (gateway && subnetOf(gateway) !== subnetOf(ip)) return 'wired.badGateway';
}
