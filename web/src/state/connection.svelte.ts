import { untrack } from 'svelte';
import { RpcClient, type StreamObserver } from '~/rpc/client';
import type { Streams } from '~/rpc/methods';

/** The panel's own browser reaches the service over loopback. */
export const isKiosk = ['localhost', '127.0.0.1', '[::1]'].includes(location.hostname);

/** Online while the service is heard from: a socket that stays open on a hung service is no contact. */
export const connection = $state({ online: false });

function openSocket(): WebSocket {
  const url = new URL('ws', location.href);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  return new WebSocket(url);
}

/** Only the panel's own browser is sent a heartbeat. */
export const rpc = new RpcClient(openSocket, (online) => (connection.online = online), isKiosk ? 'Heartbeat' : 'pong');

/** Keeps a stream open for the life of the calling component: anew after a reconnection or a change of `args`. */
export function follow<M extends keyof Streams>(
  method: M,
  args: () => Parameters<Streams[M]>,
  observer: StreamObserver<ReturnType<Streams[M]>>,
): void {
  $effect(() => {
    if (!connection.online) return;
    const current = args();
    return untrack(() => rpc.stream(method, current, observer));
  });
}
