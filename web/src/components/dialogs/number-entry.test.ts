import { expect, test } from 'vitest';
import { typeNumber } from './number-entry';

test.each([
  ['-18.55', 1, '-18.5'],
  ['18-', 1, '-18'],
  ['-,5', 1, '-0.5'],
  ['1..2', 1, '1.2'],
  ['007', 0, '7'],
  ['4.5', 0, '45'],
])('the keys %s with %d decimals give %s', (keys, decimals, expected) => {
  expect([...keys].reduce((text, key) => typeNumber(text, key, { sign: true, decimals }) ?? text, '')).toBe(expected);
});
