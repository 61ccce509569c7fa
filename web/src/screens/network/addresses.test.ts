import { expect, test } from 'vitest';
import { isAddress, isMask } from './addresses';

test.each([
  ['192.168.1.50', true, false],
  ['255.255.255.0', true, true],
  ['255.255.255.255', true, true],
  ['255.0.255.0', true, false],
  ['0.0.0.0', true, false],
  ['0.0.0.255', true, false],
  ['192.168.010.1', false, false],
  ['192.168.1', false, false],
  ['192.168.1.1\nDNS=6.6.6.6', false, false],
])('%j: address %s, mask %s', (text, address, mask) => {
  expect([isAddress(text), isMask(text)]).toEqual([address, mask]);
});
