import { dialogs } from '~/state/dialogs.svelte';
import type { Field } from './fields';
import ItemDialog from './ItemDialog.svelte';

/** Lets the operator edit or remove an item of a list, or add one that is not in it. Answers the list as it then is. */
export async function editItem<T extends object>(list: T[], item: T, title: string, fields: Field<T>[]): Promise<T[]> {
  const index = list.indexOf(item);
  const answer = await dialogs.open(ItemDialog<T>, { title, fields, item, removable: index >= 0 });
  if (answer === undefined) return list;
  if (answer === null) return list.filter((other) => other !== item);
  return index < 0 ? [...list, answer] : list.map((other) => (other === item ? answer : other));
}
