import { expect, test } from 'vitest';
import type { AutoStatus, AutoUpdate } from '~/rpc/status';
import type { CurvePoint } from '../common/plan';
import { curveFrom, runTimes } from './run-times';

const status: AutoStatus = { slot: 'A1', data: null, bakingTime: 50_000, times: { thawing: 9000, proofing: 1000 } };

function startsOf(update: Omit<AutoUpdate, 'state'>, now: number) {
  const times = runTimes(
    ['preCooling', 'retarding', 'storage1', 'thawing', 'proofing'],
    status,
    { state: 8, ...update },
    now,
  );
  expect(times.at(-1)?.to).toBe(status.bakingTime);
  return Object.fromEntries(times.map(({ phase, from, startKnown }) => [phase, startKnown ? from : 'unknown']));
}

test('phases that wait for the door have no start time, the later ones count back from the bake', () => {
  expect(startsOf({ phase: 0, start: 100 }, 200)).toEqual({
    preCooling: 100,
    retarding: 'unknown',
    storage1: 'unknown',
    thawing: 40_000,
    proofing: 49_000,
  });
});

test('past phases are shown as they happened', () => {
  expect(
    startsOf({ phase: 2, start: 7000, end: 40_000, endTimes: { preCooling: 3000, retarding: 7000 } }, 8000),
  ).toMatchObject({ retarding: 3000, storage1: 7000 });
});

test('a late start leaves out the phases that it skipped', () => {
  expect(startsOf({ phase: 4, start: 45_000, end: 49_000 }, 46_000)).toEqual({ thawing: 45_000, proofing: 49_000 });
});

test('a thaw that begins late is drawn from where its curve stands by the clock', () => {
  // The demo's rolls: their classic thaw from 1 °C takes 17161 s to 30 °C, planned back from the bake at 05:30, and
  // the program was started at 02:49, when the set point stood at about 14 °C already.
  const bake = 19_800;
  const demo: AutoStatus = { slot: 'A1', data: null, bakingTime: bake, times: { thawing: 17_161, proofing: 2700 } };
  const started = 10_140;
  const running: AutoUpdate = { state: 8, phase: 4, start: started, end: bake - 2700, endTimes: { storage1: started } };
  const thawing = runTimes(['storage1', 'thawing', 'proofing'], demo, running, 12_000).find(
    ({ phase }) => phase === 'thawing',
  );
  const classic: CurvePoint[] = [
    [0, 1],
    [0.866, 20.43],
    [1, 30],
  ];
  const drawn = curveFrom(thawing?.joinsAt ?? 0, classic);
  const progress = (time: number) => (time - (bake - 2700 - 17_161)) / 17_161;
  const setpoint = (time: number) => 1 + (19.43 * progress(time)) / 0.866;

  expect(drawn[0]?.[0]).toBe(0);
  expect(drawn[0]?.[1]).toBeCloseTo(setpoint(started), 1);
  expect(drawn.at(-1)).toEqual([1, 30]);
  // Where the line that marks now crosses the curve, the set point is.
  const now = (12_000 - started) / (bake - 2700 - started);
  const [[x0, y0], [x1, y1]] = drawn as [CurvePoint, CurvePoint];
  expect(y0 + ((y1 - y0) * (now - x0)) / (x1 - x0)).toBeCloseTo(setpoint(12_000), 1);
});

test('a thaw that begins on time is drawn whole', () => {
  const times = runTimes(['thawing', 'proofing'], status, { state: 8, phase: 4, start: 40_000, end: 49_000 }, 41_000);
  const curve: CurvePoint[] = [
    [0, 2],
    [1, 30],
  ];
  expect(curveFrom(times[0]?.joinsAt ?? 0, curve)).toEqual(curve);
});
