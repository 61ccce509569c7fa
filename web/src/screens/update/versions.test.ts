import { expect, test } from 'vitest';
import { compareVersions } from './versions';

test('versions are ordered by their numbers, with a pre-release before its release', () => {
  const ordered = ['v1.9.700', '1.16.99', 'v1.16.100-rc.2', 'v1.16.100-rc.10', 'v1.16.100', 'v2.0.0'];
  expect(ordered.toReversed().sort(compareVersions)).toEqual(ordered);
  expect(compareVersions('v1.16.100+arm', '1.16.100')).toBe(0);
});
