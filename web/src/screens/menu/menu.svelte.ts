import { askServicePin } from '~/components/dialogs/ask';
import { t } from '~/locales/text.svelte';
import { navigation } from '~/state/navigation.svelte';
import { entries, type MenuEntry, type ScreenId } from './entries';
import { groups, type GroupId } from './groups';

/** The group that the menu shows; it is kept while one of its screens is open. */
export const menu = $state<{ group: GroupId }>({ group: 'programs' });

export function entriesOf(group: GroupId): MenuEntry[] {
  return entries.filter((entry) => entry.group === group && (entry.when?.() ?? true));
}

export function openMenu(): Promise<void> {
  if (!navigation.page) menu.group = 'programs';
  return navigation.replaceAll({ screen: 'menu', title: () => t('menu.title'), load: () => import('./Menu.svelte') });
}

export async function openScreen(id: ScreenId): Promise<void> {
  const entry = entries.find((candidate) => candidate.id === id);
  if (!entry || navigation.page?.screen === id) return;
  if (groups[entry.group].guarded && !navigation.serviceAccess) {
    if (!(await askServicePin())) return;
    navigation.serviceAccess = true;
  }
  await navigation.push({ screen: id, title: () => t(`screen.${id}`), load: entry.load, props: entry.props });
}
