import { expect, test } from 'vitest';
import type { AutoStatus, AutoUpdate } from '~/rpc/status';
import { runTimes } from './run-times';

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
