import { optionalText, t, type TextKey } from '~/locales/text.svelte';
import type { Option } from '../kit';

/** A choice field's options from pairs of value and text key; the key followed by `.hint` may explain an option. */
export function options<Value extends string | number>(...pairs: [Value, TextKey][]): () => Option<Value>[] {
  return () => pairs.map(([value, key]) => ({ value, label: t(key), hint: optionalText(`${key}.hint`) }));
}
