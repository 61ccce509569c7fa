/** Where a program is in use, judged as the service judges it when it refuses to delete one. */

import { t } from '~/locales/text.svelte';
import type { AutoProgram, ListedKind } from '~/rpc/programs';
import { Mode } from '~/rpc/status';
import { cabinet, loadSection } from '~/state/cabinet.svelte';
import { live } from '~/state/live.svelte';
import { programs } from '~/state/programs.svelte';

export function usesStorage(program: AutoProgram, slot: string): boolean {
  const { after } = program;
  const phases = [program.pre_cooling, program.retarding, program.storage1, program.storage2];
  return (
    phases.some((phase) => phase?.program === slot) ||
    (!!after?.add_cooling_curve && program.cooling.program === slot) ||
    (after?.mode === Mode.storage && after.program === slot)
  );
}

/** The words of the service's refusal, or undefined when the program may be deleted. */
export async function programUse(kind: ListedKind, slot: string): Promise<string | undefined> {
  const config = cabinet.config;
  // What runs now comes first, whichever program types the cabinet offers.
  if (kind !== 'auto' && live.mode === kind && config[kind].program === slot) return t('failure.programRunning');
  if (!cabinet.offers('AUTO')) return undefined;

  if (kind === 'auto') {
    if (live.mode === 'auto' && config.autoStart.program === slot) return t('failure.programRunning');
    const schedule = await loadSection('simple-schedule');
    return schedule.days.some((day) => day.program === slot) ? t('failure.programScheduled') : undefined;
  }
  for (const { slot: user } of programs.list('auto')) {
    const program = await programs.load('auto', user).catch(() => undefined);
    if (program && (kind === 'storage' ? usesStorage(program, slot) : program.proofing.program === slot))
      return t('failure.programUsedBy', { name: programs.name('auto', user) });
  }
}
