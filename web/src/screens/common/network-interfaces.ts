import EthernetPort from '@lucide/svelte/icons/ethernet-port';
import RadioTower from '@lucide/svelte/icons/radio-tower';
import Wifi from '@lucide/svelte/icons/wifi';
import type { Option } from '~/components/kit';
import { t } from '~/locales/text.svelte';
import type { NetworkInterface } from '~/rpc/network';

export const interfaceIcons = { eth0: EthernetPort, wlan0: Wifi, lte: RadioTower };

export function interfaceOptions(): Option<NetworkInterface>[] {
  return (['eth0', 'wlan0', 'lte'] as const).map((value) => ({
    value,
    label: t(`network.${value}`),
    icon: interfaceIcons[value],
  }));
}
