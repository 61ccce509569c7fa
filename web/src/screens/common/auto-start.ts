import { t } from '~/locales/text.svelte';
import { AutoStartFunction } from '~/rpc/config';
import { programs } from '~/state/programs.svelte';

export function autoStartMode(func: number): 'storage' | 'proofing' | 'standby' {
  if (func === AutoStartFunction.storage) return 'storage';
  return func === AutoStartFunction.proofing ? 'proofing' : 'standby';
}

export function describeAutoStart({ func, program }: { func: number; program: string }): string {
  const mode = autoStartMode(func);
  if (mode === 'standby') return t('mode.standby');
  return t('autoStart.action', { mode: t(`mode.${mode}`), program: programs.name(mode, program) });
}
