import { confirm } from '~/components/dialogs/ask';
import { optionalText, t } from '~/locales/text.svelte';
import type { BackupSource, RestoreGroups } from '~/rpc/service';
import { rpc } from '~/state/connection.svelte';
import { navigation } from '~/state/navigation.svelte';
import { explainArchiveFault } from '../common/archives';
import Restoring from './Restoring.svelte';

export const familyName = (family: string) => optionalText(`family.${family}`) ?? family;

export async function restore(source: BackupSource, name: string, groups: Partial<RestoreGroups>): Promise<void> {
  await rpc.call('RestoreBackup', source, name, groups).catch(explainArchiveFault('failure.notABackup'));
  await navigation.pushDetail(() => t('screen.restore'), Restoring, {});
}

export async function resetToFactory(family: string): Promise<void> {
  const confirmed = await confirm({
    title: t('restore.factory.confirm', { name: familyName(family) }),
    text: t('restore.factory.text'),
    action: t('restore.factory.action'),
    destructive: true,
  });
  if (confirmed) await restore('factory', family, {});
}
