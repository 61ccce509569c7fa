import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { RpcClient } from './client';

class FakeSocket {
  sent: unknown[] = [];
  closed = false;
  onopen = () => {};
  onclose: (() => void) | null = null;
  onmessage: ((event: { data: string | ArrayBuffer }) => void) | null = null;

  send(text: string) {
    expect(text.at(-1)).toBe('\x17');
    this.sent.push(JSON.parse(text.slice(0, -1)));
  }

  close() {
    this.closed = true;
  }

  receive(message: object) {
    this.onmessage?.({ data: `${JSON.stringify(message)}\x17` });
  }

  receiveBinary(id: number, ...payload: number[]) {
    this.onmessage?.({ data: Uint8Array.of(0, 0, 0, 0, 0, 0, 0, id, ...payload).buffer });
  }
}

function connect() {
  const sockets: FakeSocket[] = [];
  const client = new RpcClient(
    () => sockets[sockets.push(new FakeSocket()) - 1] as unknown as WebSocket,
    () => {},
  );
  client.wake();
  const socket = sockets[0]!;
  socket.onopen();
  return { client, socket, sockets };
}

beforeEach(() => void vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

test('answers find their calls, whether split across frames, binary or refusals', async () => {
  const { client, socket } = connect();
  const id = client.call('TimerAdd', 5);
  const log = client.call('ReadMultiLogBinary', 1, 2, 0, true, true);
  const refused = client.call('AckAlarms');
  expect(socket.sent[0]).toEqual({ t: 'do', p: { m: 'TimerAdd', id: 1, a: [5] } });
  expect(socket.sent[2]).toEqual({ t: 'do', p: { m: 'AckAlarms', id: 3 } });

  socket.receive({ t: 'done', id: 3, err: 'AckAlarms failed: no' });
  socket.receiveBinary(2, 7, 8);
  socket.onmessage?.({ data: 'not json\x17{"t":"done","id' });
  socket.onmessage?.({ data: '":1,"val":0}\x17' });

  await expect(refused).rejects.toMatchObject({ kind: 'refused', message: 'no' });
  expect([...(await log)]).toEqual([7, 8]);
  expect(await id).toBe(0);
});

test('a cancelled stream delivers nothing more and is cancelled again if it goes on', () => {
  const { client, socket } = connect();
  const item = vi.fn();
  const cancel = client.stream('StreamLogBinary', ['amps', 0], { item });
  socket.receive({ t: 'ss', id: 1 });
  socket.receiveBinary(1, 4);
  socket.receiveBinary(1, 5);
  cancel();
  socket.receive({ t: 's', id: 1, val: 6 });

  expect(item.mock.calls).toEqual([[Uint8Array.of(4)], [Uint8Array.of(5)]]);
  expect(socket.sent.slice(1)).toEqual(Array(2).fill({ t: 'sc', p: { id: 1 } }));
});

test('a lost socket fails what is pending, backs off, and keeps counting ids', async () => {
  const { client, socket, sockets } = connect();
  const ended = vi.fn();
  const pending = client.call('AckAlarms');
  client.stream('StreamValues', [], { item() {}, ended });
  socket.onclose?.();
  await expect(pending).rejects.toThrow('disconnect');
  expect(ended).toHaveBeenCalledWith(expect.objectContaining({ kind: 'offline' }));

  client.notify('SetValue', 'set.MODE', 2);
  void client.call('AckAlarms');
  vi.advanceTimersByTime(2199);
  expect(sockets).toHaveLength(1);
  vi.advanceTimersByTime(2);
  sockets[1]!.onclose?.();
  await vi.advanceTimersByTimeAsync(2401);
  sockets[2]!.onopen();
  await vi.advanceTimersByTimeAsync(0);

  expect(sockets[2]!.sent).toEqual([{ t: 'do', p: { m: 'AckAlarms', id: 3 } }]);
});

test('calls give up after a minute without an answer, or half a minute without a socket', async () => {
  const { client, socket } = connect();
  const unanswered = expect(client.call('AckAlarms')).rejects.toMatchObject({ kind: 'timeout' });
  await vi.advanceTimersByTimeAsync(60_000);
  await unanswered;

  socket.onclose?.();
  const unsent = expect(client.call('AckAlarms')).rejects.toThrow('Timed out waiting for WebSocket connection');
  await vi.advanceTimersByTimeAsync(30_000);
  await unsent;
});

test('a socket that stops answering pings is replaced without waiting for it to close', () => {
  const { socket, sockets } = connect();
  vi.advanceTimersByTime(120_000);
  expect(socket.sent).toEqual([{ t: 'ping' }]);
  socket.receive({ t: 'pong' });
  vi.advanceTimersByTime(295_000);
  expect(socket.closed).toBe(false);
  vi.advanceTimersByTime(10_000);
  expect([socket.closed, sockets.length]).toEqual([true, 2]);
});

test.each([
  { signOfLife: 'Heartbeat' as const, silentMs: 12_000, sign: { t: 'do', p: { m: 'Heartbeat' } }, pings: 0 },
  { signOfLife: 'pong' as const, silentMs: 30_000, sign: { t: 'pong' }, pings: 3 },
])('a service that falls silent on an open socket is offline until it is heard again: $signOfLife', (peer) => {
  const online = vi.fn();
  const sockets: FakeSocket[] = [];
  const client = new RpcClient(
    () => sockets[sockets.push(new FakeSocket()) - 1] as unknown as WebSocket,
    online,
    peer.signOfLife,
  );
  client.wake();
  const socket = sockets[0]!;
  socket.onopen();
  expect(online.mock.calls).toEqual([[true]]);

  vi.advanceTimersByTime(peer.silentMs - 1);
  client.notify('SetValue', 'set.LIGHT', 1);
  vi.advanceTimersByTime(1);
  expect(online.mock.calls).toEqual([[true], [false]]);
  // A command given meanwhile would act when the service wakes, long after the operator gave up on it.
  client.notify('SetValue', 'set.LIGHT', 0);
  const sent = socket.sent.filter((message) => (message as { t: string }).t !== 'ping');
  expect(sent).toEqual([{ t: 'nfy', p: { m: 'SetValue', a: ['set.LIGHT', 1] } }]);
  expect(socket.sent.length - sent.length).toBe(peer.pings);

  socket.receive(peer.sign);
  expect(online.mock.calls).toEqual([[true], [false], [true]]);
  expect([socket.closed, sockets.length]).toEqual([false, 1]);
});

test('a hidden page does not count the service lost by its late timers, but asks it once it is shown', () => {
  const page = { hidden: true };
  vi.stubGlobal('document', page);
  const online = vi.fn();
  const sockets: FakeSocket[] = [];
  const client = new RpcClient(
    () => sockets[sockets.push(new FakeSocket()) - 1] as unknown as WebSocket,
    online,
    'pong',
  );
  client.wake();
  sockets[0]!.onopen();
  vi.advanceTimersByTime(60_000);
  expect(online.mock.calls).toEqual([[true]]);

  page.hidden = false;
  client.wake();
  expect(online.mock.calls).toEqual([[true], [false]]);
  expect(sockets[0]!.sent.at(-1)).toEqual({ t: 'ping' });
  sockets[0]!.receive({ t: 'pong' });
  expect(online.mock.calls).toEqual([[true], [false], [true]]);
});
