/** The questions that a screen can put to the operator. Each answers undefined when it was cancelled. */

import type { ComponentProps } from 'svelte';
import { t } from '~/locales/text.svelte';
import { rpc } from '~/state/connection.svelte';
import { dialogs } from '~/state/dialogs.svelte';
import type { Option } from '../kit';
import ChoiceDialog from './ChoiceDialog.svelte';
import ConfirmDialog from './ConfirmDialog.svelte';
import DateDialog from './DateDialog.svelte';
import NumberDialog from './NumberDialog.svelte';
import PinDialog from './PinDialog.svelte';
import type TextDialog from './TextDialog.svelte';
import TimeDialog from './TimeDialog.svelte';

type Question<Props> = Omit<Props, 'close'>;

export const askNumber = (question: Question<ComponentProps<typeof NumberDialog>>) =>
  dialogs.open(NumberDialog, question);
export const askTime = (question: Question<ComponentProps<typeof TimeDialog>>) => dialogs.open(TimeDialog, question);
export const askDate = (question: Question<ComponentProps<typeof DateDialog>>) => dialogs.open(DateDialog, question);
export const askPin = (question: Question<ComponentProps<typeof PinDialog>>) => dialogs.open(PinDialog, question);

export async function askText(question: Question<ComponentProps<typeof TextDialog>>) {
  return dialogs.open((await import('./TextDialog.svelte')).default, question);
}

export async function askChoice<Value>(title: string, options: Option<Value>[], value?: Value) {
  const option = await dialogs.open(ChoiceDialog, { title, options, value });
  return option?.value as Value | undefined;
}

export async function confirm(question: Question<ComponentProps<typeof ConfirmDialog>>): Promise<boolean> {
  return (await dialogs.open(ConfirmDialog, question)) ?? false;
}

/** Has the service check a Service PIN, and answers its objection in words. */
export async function objectionToServicePin(pin: string): Promise<string | undefined> {
  const verdict = await rpc.call('CheckServicePin', pin);
  if (verdict !== 'ok') return t(verdict === 'wait' ? 'pin.wait' : 'pin.wrong');
}

/** Answers a Service PIN that the service has accepted. */
export function askServicePin(): Promise<string | undefined> {
  return askPin({ title: t('pin.service'), text: t('pin.service.hint'), check: objectionToServicePin });
}
