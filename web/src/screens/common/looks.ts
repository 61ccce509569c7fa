import Croissant from '@lucide/svelte/icons/croissant';
import Power from '@lucide/svelte/icons/power';
import Route from '@lucide/svelte/icons/route';
import Snowflake from '@lucide/svelte/icons/snowflake';
import SunSnow from '@lucide/svelte/icons/sun-snow';
import type { Icon, Tone } from '~/components/kit';
import type { Phase } from '~/rpc/programs';
import type { ModeName } from '~/rpc/status';

export const modeLooks: Record<ModeName, { icon: Icon; tone?: Tone }> = {
  auto: { icon: Route },
  storage: { icon: Snowflake, tone: 'cold' },
  proofing: { icon: Croissant, tone: 'heat' },
  standby: { icon: Power },
};

export const defrostIcon: Icon = SunSnow;

export const phaseTone = (phase: Phase): Tone => (phase === 'thawing' || phase === 'proofing' ? 'heat' : 'cold');
