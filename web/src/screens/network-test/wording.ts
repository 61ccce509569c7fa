import CircleCheck from '@lucide/svelte/icons/circle-check';
import CircleDashed from '@lucide/svelte/icons/circle-dashed';
import CircleMinus from '@lucide/svelte/icons/circle-minus';
import CircleX from '@lucide/svelte/icons/circle-x';
import TriangleAlert from '@lucide/svelte/icons/triangle-alert';
import type { Icon, Tone } from '~/components/kit';
import { noReading } from '~/format/units';
import { optionalText, t } from '~/locales/text.svelte';
import type { TestStep } from '~/rpc/network';

export const statusLooks: Record<TestStep['status'], { icon: Icon; tone: Tone }> = {
  pending: { icon: CircleDashed, tone: 'muted' },
  running: { icon: CircleDashed, tone: 'plain' },
  pass: { icon: CircleCheck, tone: 'plain' },
  warn: { icon: TriangleAlert, tone: 'warning' },
  fail: { icon: CircleX, tone: 'alarm' },
  skip: { icon: CircleMinus, tone: 'muted' },
};

export const stepName = ({ id }: TestStep) => optionalText(`nettest.step.${id}`) ?? id;

/** What the step found. A result stored by another release may have a code or arguments that this one lacks. */
export function finding({ code, params }: TestStep): string | undefined {
  try {
    return code && (optionalText(`nettest.code.${code}`, params) ?? code);
  } catch {
    return code;
  }
}

/** A key without a text is its own label: the address of a server, the name of a header. */
export function measurements({ id, values = {} }: TestStep): [label: string, value: string][] {
  return Object.entries(values).map(([key, value]) => {
    const name = key.replaceAll(' ', '_');
    const label = optionalText(`nettest.value.${id}.${name}`) ?? optionalText(`nettest.value.${name}`) ?? key;
    const isFlag = value === 'true' || value === 'false';
    return [label, isFlag ? t(value === 'true' ? 'state.yes' : 'state.no') : value || noReading];
  });
}

const count = (steps: TestStep[], ...statuses: TestStep['status'][]) =>
  steps.filter(({ status }) => statuses.includes(status)).length;

export function verdict(steps: TestStep[]): { status: TestStep['status']; text: string } {
  const done = steps.length - count(steps, 'pending', 'running');
  if (done < steps.length)
    return { status: 'running', text: t('nettest.summary.running', { done, total: steps.length }) };
  const status = (['fail', 'warn'] as const).find((candidate) => count(steps, candidate) > 0) ?? 'pass';
  return { status, text: t(`nettest.summary.${status}`, { count: count(steps, status) }) };
}

/** The step to show until the operator picks one: the work in hand, then the first cause of trouble. */
export function mostTelling(steps: TestStep[]): TestStep | undefined {
  const first = (wanted: TestStep['status']) => steps.find(({ status }) => status === wanted);
  return first('running') ?? first('fail') ?? first('warn') ?? steps.find(({ timeline }) => timeline) ?? steps[0];
}
