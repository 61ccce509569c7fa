import { hour } from '~/format/zone';
import { phases, type Phase } from '~/rpc/programs';
import type { AutoStatus, AutoUpdate } from '~/rpc/status';

/** Stands in for the length of a phase that waits for the door, a button or the temperature. */
const nominalSeconds = hour / 2;

export interface PhaseTime {
  phase: Phase;
  from: number;
  to: number;
  /** False where `from` is only a guess that serves the drawing. */
  startKnown: boolean;
}

/**
 * When each phase of a run began or will begin. The past is as it happened, without the phases that a late start left
 * out; the future is counted back from the baking time.
 */
export function runTimes(programPhases: Phase[], status: AutoStatus, update: AutoUpdate, now: number): PhaseTime[] {
  const { storage2 = 0, thawing = 0, proofing = 0, cooling = 0 } = status.times ?? {};
  const thawStart = status.bakingTime - proofing - thawing;
  const plannedEnds: Partial<Record<Phase, number>> = {
    storage1: thawStart - storage2,
    storage2: thawStart,
    thawing: status.bakingTime - proofing,
    proofing: status.bakingTime,
    cooling: status.bakingTime + cooling,
  };

  const running = update.phase ?? -1;
  const times: PhaseTime[] = [];
  let previous: { end: number; known: boolean } | undefined;

  for (const phase of programPhases) {
    const number = phases.indexOf(phase);
    let from = previous?.end;
    let startKnown = previous?.known ?? false;
    let end = plannedEnds[phase];

    if (number < running) {
      end = update.endTimes?.[phase];
      if (end === undefined) continue;
      from ??= end - nominalSeconds;
    } else if (number === running) {
      [from, startKnown, end] = [update.start || now, true, update.end ?? end];
    }
    from ??= now;

    previous = { end: Math.max(end ?? Math.max(from, now) + nominalSeconds, from), known: end !== undefined };
    times.push({ phase, from, to: previous.end, startKnown });
  }
  return times;
}
