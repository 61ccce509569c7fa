import Bell from '@lucide/svelte/icons/bell';
import Droplets from '@lucide/svelte/icons/droplets';
import Fan from '@lucide/svelte/icons/fan';
import Flame from '@lucide/svelte/icons/flame';
import HardHat from '@lucide/svelte/icons/hard-hat';
import Lightbulb from '@lucide/svelte/icons/lightbulb';
import Snowflake from '@lucide/svelte/icons/snowflake';
import Timer from '@lucide/svelte/icons/timer';
import type { Icon } from './kit';

/** The icons that a general-purpose timer can have, by the name stored in its settings. */
export const timerIcons = {
  timer: Timer,
  bell: Bell,
  light: Lightbulb,
  fan: Fan,
  heat: Flame,
  cold: Snowflake,
  water: Droplets,
  work: HardHat,
} satisfies Record<string, Icon>;

export function timerIcon(name = ''): Icon {
  return Object.hasOwn(timerIcons, name) ? timerIcons[name as keyof typeof timerIcons] : Timer;
}
