import { expect, test, vi } from 'vitest';
import { RpcError } from '~/rpc/client';
import { describeFailure } from './failures';

// The program names need a connection to the service, which a refusal does not.
vi.mock('./programs.svelte', () => ({ programs: {} }));

// Without a catalogue loaded, a text is its key.
test.each([
  ["this can only be done from the unit's screen or the remote service", 'failure.onlyOnUnit'],
  ['too many backup jobs are waiting', 'failure.backupBusy'],
  ['backup unpacks to more than 2147483648 bytes', 'failure.notABackup'],
  ['invalid path in backup: ../etc/passwd', 'failure.notABackup'],
  ['the stored database could not be loaded at start, so it is not replaced', 'failure.restoreDatabase'],
  ["the access point didn't start at 2437 MHz", 'failure.phoneAccess'],
  ['the service is shutting down', 'failure.offline'],
  ['invalid gateway "router"', 'wired.badAddress'],
  ['invalid name server "ns.example.net"', 'wired.badAddress'],
  ['something new', 'failure.refused'],
])('the refusal "%s" is told as %s', (message, key) => {
  expect(describeFailure(new RpcError('refused', message))).toBe(key);
});
