import { untrack } from 'svelte';
import { RpcClient, type StreamObserver } from '~/rpc/client';
import type { Streams } from '~/rpc/methods';

/** The panel's own browser reaches the service over loopback. */
export const isKiosk = ['localhost', '127.0.0.1', '[::1]'].includes(location.hostname);

/** The status with which the service closes a socket to make room for another client ("try again later"). */
const roomNeeded = 1013;
/** With which the service answers any request while it has no room for another client. */
const noRoom = 503;

/**
 * Online while the service is heard from: a socket that stays open on a hung service is no contact. Crowded while the
 * service is there but has too many clients to take this page, which then only has to wait.
 */
export const connection = $state({ online: false, crowded: false });

function openSocket(): WebSocket {
  const url = new URL('ws', location.href);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(url);
  let opened = false;
  socket.addEventListener('open', () => {
    opened = true;
    connection.crowded = false;
  });
  socket.addEventListener('close', ({ code }) => {
    if (code === roomNeeded) connection.crowded = true;
    // A browser hides why a socket could not be opened, so the service is asked in plain HTTP whether it still has no
    // room. Only then: asking a service that is away would put an error in the browser's console at every try.
    else if (!opened && connection.crowded) void askWhetherCrowded();
  });
  return socket;
}

async function askWhetherCrowded(): Promise<void> {
  const response = await fetch('/', { method: 'HEAD', cache: 'no-store' }).catch(() => undefined);
  connection.crowded = response?.status === noRoom;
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
