import { formatDuration } from '~/format/time';
import { formatTemperature } from '~/format/units';
import { t } from '~/locales/text.svelte';
import type { FreezeCycle } from '~/rpc/programs';

export function describeCycle(cycle: FreezeCycle): string {
  return t(cycle.mode === 'probe' ? 'freeze.byProbe' : 'freeze.byTime', {
    air: formatTemperature(cycle.t),
    core: formatTemperature(cycle.probe_t ?? 0),
    duration: formatDuration(cycle.cycle_time),
  });
}
