import { expect, test } from 'vitest';
import { DayCache } from './day-cache';

function cacheOver(digests: Record<number, number>) {
  const requests: [first: number, digests: number[]][] = [];
  const cache = new DayCache<string>({
    daysPerRequest: 2,
    capacity: 3,
    async read(first, held) {
      requests.push([first, held]);
      return held.map((known, index) => {
        const [day, digest = 0] = [first + index, digests[first + index]];
        return { day, digest, content: known === digest ? undefined : `${day}:${digest}` };
      });
    },
  });
  return { cache, requests };
}

test('days are fetched once a round, and afterwards only if their digest has changed', async () => {
  const digests = { 1: 11, 2: 12, 3: 13 };
  const { cache, requests } = cacheOver(digests);
  await Promise.all([cache.load(1, 3, 'first'), cache.load(2, 3, 'first')]);
  digests[3] = 14;

  expect(await cache.load(1, 3, 'second')).toEqual(['1:11', '2:12', '3:14']);
  expect(requests).toEqual([
    [1, [0, 0]],
    [3, [0]],
    [1, [11, 12]],
    [3, [13]],
  ]);
});

test('the day unused the longest makes room', async () => {
  const { cache, requests } = cacheOver({ 1: 11, 2: 12, 3: 13, 4: 14 });
  for (const day of [1, 2, 3, 1, 4, 1, 2]) await cache.load(day, day, 'round');
  expect(requests.map(([first]) => first)).toEqual([1, 2, 3, 4, 2]);
});
