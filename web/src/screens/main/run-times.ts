import { hour } from '~/format/zone';
import { phases, type Phase } from '~/rpc/programs';
import type { AutoStatus, AutoUpdate } from '~/rpc/status';
import type { CurvePoint } from '../common/plan';

/** Stands in for the length of a phase that waits for the door, a button or the temperature. */
const nominalSeconds = hour / 2;

export interface PhaseTime {
  phase: Phase;
  from: number;
  to: number;
  /** False where `from` is only a guess that serves the drawing. */
  startKnown: boolean;
  /**
   * How far along its curve the phase already was when it began, from 0 to 1. The thaw is timed back from the baking
   * time, so one that begins late takes up its curve where the clock has it.
   */
  joinsAt?: number;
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
    const time: PhaseTime = { phase, from, to: previous.end, startKnown };
    if (phase === 'thawing' && number <= running && thawing > 0) {
      time.joinsAt = Math.min(Math.max(1 - (time.to - time.from) / thawing, 0), 1);
    }
    times.push(time);
  }
  return times;
}

/** The part of a curve from `share` on, stretched over the whole phase. */
export function curveFrom(share: number, curve: CurvePoint[]): CurvePoint[] {
  if (share <= 0) return curve;
  const after = curve.findIndex(([position]) => position > share);
  const [before, next] = [curve[after - 1], curve[after]];
  if (!before || !next) {
    const end = curve.at(-1)?.[1];
    return end === undefined
      ? curve
      : [
          [0, end],
          [1, end],
        ];
  }
  const [[x0, y0], [x1, y1]] = [before, next];
  const first: CurvePoint = [share, y0 + ((y1 - y0) * (share - x0)) / (x1 - x0)];
  return [first, ...curve.slice(after)].map(([position, degrees]) => [(position - share) / (1 - share), degrees]);
}
