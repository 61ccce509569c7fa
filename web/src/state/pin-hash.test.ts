import { expect, test } from 'vitest';
import { hashPin, matchesPin } from './pin-hash';

test('a PIN matches only its own hash, which is salted', async () => {
  const stored = await hashPin('0420');
  expect(await matchesPin('0420', stored)).toBe(true);
  expect(await matchesPin('0421', stored)).toBe(false);
  expect(await hashPin('0420')).not.toBe(stored);
});

test.each(['0420', 'MDQyMA==', 'pbkdf2-sha256$0$$'])('the stored value %s matches nothing', async (stored) => {
  expect(await matchesPin('0420', stored)).toBe(false);
});
