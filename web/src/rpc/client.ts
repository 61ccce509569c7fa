import type { Calls, Notifications, Pushes, Streams } from './methods';

/** Ends every JSON message; it cannot occur inside JSON text. */
const terminator = '\x17';
const callIdBytes = 8;

const callTimeoutMs = 60_000;
const socketWaitMs = 30_000;
const keepAliveCheckMs = 5_000;
const pingIntervalMs = 120_000;
const pongTimeoutMs = 300_000;
/** A service that hangs keeps its sockets open, so silence is the sign that it is out of contact. */
const heartbeatSilenceMs = 12_000;
const contactPingMs = 10_000;
const pongSilenceMs = 30_000;
const maxRetryDelayMs = 300_000;

/** A download and installation take as long as the line needs. */
const unlimitedCall = 'InstallUpdate';

/** A failed call or stream. Only `refused` comes from the service; its message is then the service's reason. */
export class RpcError extends Error {
  constructor(
    readonly kind: 'refused' | 'timeout' | 'offline',
    message: string,
  ) {
    super(message);
  }
}

type Incoming =
  | { t: 'done'; id: number; val?: unknown; err?: string }
  | { t: 's'; id: number; val?: unknown }
  | { t: 'ss'; id: number }
  | { t: 'do'; p: { m: string; a?: unknown[] } }
  | { t: 'err'; p: string }
  | { t: 'ping' | 'pong' };

export interface StreamObserver<Item> {
  item(item: Item): void;
  /** The service has accepted the stream. */
  started?(): void;
  /** The stream is over, with an error unless the service ended it in good order. Not called after a cancel. */
  ended?(error?: RpcError): void;
}

/** A call or stream that waits for its completion. */
interface Pending {
  method: string;
  observer?: StreamObserver<never>;
  finish(error?: RpcError, result?: unknown): void;
}

type Handler = (...args: never[]) => void;

/**
 * How the page hears that the service is alive: the panel's own browser gets a "Heartbeat" every 5 s, any other
 * asks by a ping.
 */
export type SignOfLife = 'Heartbeat' | 'pong';

/**
 * The one socket to the service: typed calls, notifications, streams and pushes. It reconnects by itself, and counts
 * as online only while the service is heard from.
 */
export class RpcClient {
  #socket?: WebSocket;
  #online = false;
  #inContact = false;
  #reported = false;
  #silenceTimer?: ReturnType<typeof setTimeout>;
  #attempt = 0;
  #retryTimer?: ReturnType<typeof setTimeout>;
  #keepAliveTimer?: ReturnType<typeof setInterval>;
  #lastPingAt = 0;
  #lastPongAt = 0;
  #text = '';
  #nextId = 1;
  readonly #pending = new Map<number, Pending>();
  readonly #waitingForSocket = new Set<() => void>();
  readonly #handlers = new Map<string, Set<Handler>>();

  constructor(
    private readonly openSocket: () => WebSocket,
    private readonly onlineChanged: (online: boolean) => void,
    private readonly signOfLife: SignOfLife = 'Heartbeat',
  ) {}

  /** Connects if there is no socket, and otherwise has the service prove that the socket is alive. */
  wake(): void {
    if (!this.#socket) return this.#connect();
    if (!this.#online) return;
    this.#ping();
    if (this.#silenceTimer) return;
    // It fell due while the page was hidden.
    this.#inContact = false;
    this.#report();
  }

  async call<M extends keyof Calls>(method: M, ...args: Parameters<Calls[M]>): Promise<ReturnType<Calls[M]>> {
    if (!this.#online) await this.#socketOpen();
    return new Promise((resolve, reject) => {
      const id = this.#request(args, {
        method,
        finish(error, result) {
          clearTimeout(timer);
          if (error) reject(error);
          else resolve(result as ReturnType<Calls[M]>);
        },
      });
      const timeOut = () => this.#finish(id, new RpcError('timeout', `Invoking ${method} timed out`));
      const timer = method === unlimitedCall ? undefined : setTimeout(timeOut, callTimeoutMs);
    });
  }

  /** Sends without asking for an answer. Dropped while offline: a stale command must not act later. */
  notify<M extends keyof Notifications>(method: M, ...args: Parameters<Notifications[M]>): void {
    if (this.#inContact) this.#send({ t: 'nfy', p: { m: method, a: args.length ? args : undefined } });
  }

  /** Opens a stream and returns the function that cancels it. */
  stream<M extends keyof Streams>(
    method: M,
    args: Parameters<Streams[M]>,
    observer: StreamObserver<ReturnType<Streams[M]>>,
  ): () => void {
    if (!this.#online) {
      observer.ended?.(new RpcError('offline', 'disconnect'));
      return () => {};
    }
    const id = this.#request(args, { method, observer, finish: (error) => observer.ended?.(error) });
    return () => {
      if (this.#pending.delete(id)) this.#send({ t: 'sc', p: { id } });
    };
  }

  /** Registers a handler for a push and returns the function that removes it. */
  on<M extends keyof Pushes>(method: M, handler: Pushes[M]): () => void {
    const handlers = this.#handlers.get(method) ?? new Set();
    this.#handlers.set(method, handlers.add(handler));
    return () => handlers.delete(handler);
  }

  #connect(): void {
    clearTimeout(this.#retryTimer);
    const socket = this.openSocket();
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => this.#opened();
    socket.onclose = () => this.#closed();
    socket.onmessage = ({ data }: MessageEvent<string | ArrayBuffer>) =>
      typeof data === 'string' ? this.#receiveText(data) : this.#receiveBinary(data);
    this.#socket = socket;
  }

  #opened(): void {
    this.#online = true;
    this.#attempt = 0;
    this.#text = '';
    this.#lastPingAt = this.#lastPongAt = performance.now();
    this.#keepAliveTimer = setInterval(() => this.#keepAlive(), keepAliveCheckMs);
    this.#heard();
    for (const proceed of this.#waitingForSocket) proceed();
  }

  #closed(): void {
    clearInterval(this.#keepAliveTimer);
    clearTimeout(this.#silenceTimer);
    this.#silenceTimer = undefined;
    this.#socket = undefined;
    this.#attempt++;
    const delayMs = Math.min((this.#attempt / 10 + 1) * 2000, maxRetryDelayMs);
    this.#retryTimer = setTimeout(() => this.#connect(), delayMs);
    if (!this.#online) return;
    this.#online = this.#inContact = false;
    this.#report();
    for (const id of this.#pending.keys()) this.#finish(id, new RpcError('offline', 'disconnect'));
  }

  #keepAlive(): void {
    const now = performance.now();
    const interval = this.signOfLife === 'pong' ? contactPingMs : pingIntervalMs;
    if (now - this.#lastPongAt >= pongTimeoutMs) this.#abandonSocket();
    else if (now - this.#lastPingAt >= interval) this.#ping();
  }

  /** The service is alive. */
  #heard(): void {
    this.#inContact = true;
    this.#report();
    this.#watchSilence();
  }

  /** It is out of contact when it stays silent for long. */
  #watchSilence(): void {
    clearTimeout(this.#silenceTimer);
    const silenceMs = this.signOfLife === 'pong' ? pongSilenceMs : heartbeatSilenceMs;
    this.#silenceTimer = setTimeout(() => {
      this.#silenceTimer = undefined;
      // The timers of a hidden page run late, and nobody looks at it; it asks once it is shown again (`wake`).
      if (globalThis.document?.hidden) return;
      this.#inContact = false;
      this.#report();
    }, silenceMs);
  }

  #report(): void {
    const online = this.#online && this.#inContact;
    if (online !== this.#reported) this.onlineChanged((this.#reported = online));
  }

  /** A silent peer does not answer the closing handshake either, so the socket's own event is not awaited. */
  #abandonSocket(): void {
    if (!this.#socket) return;
    this.#socket.onclose = this.#socket.onmessage = null;
    this.#socket.close();
    this.#closed();
  }

  #ping(): void {
    this.#lastPingAt = performance.now();
    this.#send({ t: 'ping' });
  }

  #socketOpen(): Promise<void> {
    return new Promise((resolve, reject) => {
      const proceed = () => {
        clearTimeout(timer);
        this.#waitingForSocket.delete(proceed);
        resolve();
      };
      const timer = setTimeout(() => {
        this.#waitingForSocket.delete(proceed);
        reject(new RpcError('offline', 'Timed out waiting for WebSocket connection'));
      }, socketWaitMs);
      this.#waitingForSocket.add(proceed);
    });
  }

  #request(args: unknown[], pending: Pending): number {
    const id = this.#nextId++;
    this.#pending.set(id, pending);
    this.#send({ t: 'do', p: { m: pending.method, id, a: args.length ? args : undefined } });
    return id;
  }

  #send(message: object): void {
    if (this.#online) this.#socket?.send(JSON.stringify(message) + terminator);
  }

  #finish(id: number, error?: RpcError, result?: unknown): void {
    const pending = this.#pending.get(id);
    this.#pending.delete(id);
    pending?.finish(error, result);
  }

  #receiveText(text: string): void {
    const pieces = (this.#text + text).split(terminator);
    this.#text = pieces.pop() ?? '';
    for (const piece of pieces) {
      const message = parseMessage(piece);
      if (message) this.#handle(message);
    }
  }

  #receiveBinary(frame: ArrayBuffer): void {
    if (frame.byteLength < callIdBytes) return;
    const id = Number(new DataView(frame).getBigUint64(0));
    const payload = new Uint8Array(frame, callIdBytes);
    const observer = this.#pending.get(id)?.observer;
    if (observer) observer.item(payload as never);
    else this.#finish(id, undefined, payload);
  }

  #handle(message: Incoming): void {
    switch (message.t) {
      case 'done': {
        const reason = message.err?.replace(`${this.#pending.get(message.id)?.method} failed: `, '');
        return this.#finish(message.id, reason ? new RpcError('refused', reason) : undefined, message.val);
      }
      case 'ss':
      case 's': {
        const observer = this.#pending.get(message.id)?.observer;
        // A cancel can overtake the start of its stream, so an unwanted stream is cancelled again.
        if (!observer) return this.#send({ t: 'sc', p: { id: message.id } });
        return message.t === 's' ? observer.item(message.val as never) : observer.started?.();
      }
      case 'do':
        if (message.p.m === this.signOfLife) this.#heard();
        return this.#handlers.get(message.p.m)?.forEach((handler) => handler(...((message.p.a ?? []) as never[])));
      case 'ping':
        return this.#send({ t: 'pong' });
      case 'pong':
        this.#lastPongAt = performance.now();
        if (this.signOfLife === 'pong') this.#heard();
        return;
      case 'err':
        return console.error('The service rejected a message:', message.p);
    }
  }
}

function parseMessage(text: string): Incoming | null {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}
