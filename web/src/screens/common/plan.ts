/** The shape of an automatic program: its phases in order, and the temperature that each aims for. */

import { formatDuration, formatTimeOfDay } from '~/format/time';
import { formatQuantity } from '~/format/units';
import { minute } from '~/format/zone';
import { t } from '~/locales/text.svelte';
import { AfterMode, phases, ProceedAction, type AutoProgram, type CurvePoints, type Phase } from '~/rpc/programs';
import { rpc } from '~/state/connection.svelte';

/** A position within a phase, from 0 to 1, and the temperature there. */
export type CurvePoint = [position: number, temperature: number];

const thawStart = (program: AutoProgram) => (program.storage2 ?? program.storage1).t;

/** How long the cabinet waits for a phase to be confirmed on the screen before it goes on by itself. */
export const confirmationWait = 10 * minute;

export function endsWithCooling({ after }: AutoProgram): boolean {
  return after?.mode === AfterMode.storage && after.add_cooling_curve;
}

export function phasesOf(program: AutoProgram): Phase[] {
  return phases.filter((phase) =>
    phase === 'storage2' ? program.storage2 : phase !== 'cooling' || endsWithCooling(program),
  );
}

/** The first storage phase has a number only where there is a second. */
export function phaseName(phase: Phase, program: AutoProgram): string {
  return t(phase === 'storage1' && !program.storage2 ? 'phase.storage' : `phase.${phase}`);
}

/**
 * Pre-cooling first cools the cabinet to its temperature, and only then does its rule begin to count: a time that
 * the rule gives, said so. `shown` is the time as the rule's value reads elsewhere.
 */
export function afterPreCooled(program: AutoProgram, shown?: string): string | undefined {
  const { t: celsius, proceed } = program.pre_cooling;
  const temperature = formatQuantity(celsius, 'temperature');
  switch (proceed.action) {
    case ProceedAction.duration:
      return t('proceed.afterReaching', { time: shown ?? formatDuration(proceed.value ?? 0), temperature });
    case ProceedAction.countdown:
      return t('proceed.afterReaching', { time: shown ?? formatDuration((proceed.value ?? 0) * minute), temperature });
    case ProceedAction.time:
      return t('proceed.atOnceReached', { time: shown ?? formatTimeOfDay(proceed.value ?? 0), temperature });
    case ProceedAction.setpoint:
      return t('proceed.onReaching', { temperature });
    case ProceedAction.button:
      return t('proceed.confirmAfterReaching', { time: formatDuration(confirmationWait), temperature });
  }
}

export function loadThaw(program: AutoProgram): Promise<CurvePoints> {
  const { curve, factor, duration } = program.thawing;
  const [from, to] = [thawStart(program), program.proofing.t];
  // The service scales the curve by the rise in temperature, so there must be one.
  if (from >= to) return Promise.resolve({ points: [], totalSeconds: 0 });
  return rpc.call('GetCurvePoints', from, to, curve, factor, duration, 0);
}

export function curveOf(phase: Phase, program: AutoProgram, thaw: CurvePoints | undefined): CurvePoint[] {
  const ramp = (from: number, to = from): CurvePoint[] => [
    [0, from],
    [1, to],
  ];
  switch (phase) {
    case 'preCooling':
      return ramp(program.pre_cooling.t);
    case 'storage2':
      return ramp(thawStart(program));
    case 'cooling':
      return ramp(program.proofing.t, program.cooling.t);
    case 'thawing': {
      const [from, to] = [thawStart(program), program.proofing.t];
      return thaw?.points.length ? thaw.points.map(({ x, y }) => [x, from + y * (to - from)]) : ramp(from, to);
    }
    default:
      return ramp(program[phase].t);
  }
}
