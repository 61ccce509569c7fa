const shortestTimeoutSeconds = 10;

/** In seconds; 0 is off. */
export interface IdleTimeouts {
  userIdleTimeout?: number | null;
  lockTimeout?: number | null;
}

interface IdleEvents {
  idle(): void;
  lock(): void;
}

/** Counts the time since the last input towards the idle return and the user lock. */
export class IdleTimers {
  #timeouts?: IdleTimeouts;
  #timers: ReturnType<typeof setTimeout>[] = [];

  constructor(private readonly events: IdleEvents) {}

  /** Starts both timers afresh; without timeouts it suspends them. */
  configure(timeouts: IdleTimeouts | undefined): void {
    this.#timeouts = timeouts;
    this.restart();
  }

  restart(): void {
    this.#timers.splice(0).forEach(clearTimeout);
    if (!this.#timeouts) return;
    this.#start(this.#timeouts.userIdleTimeout ?? 60, () => this.events.idle());
    this.#start(this.#timeouts.lockTimeout ?? 600, () => this.events.lock());
  }

  #start(seconds: number, expired: () => void): void {
    if (seconds > 0) this.#timers.push(setTimeout(expired, Math.max(seconds, shortestTimeoutSeconds) * 1000));
  }
}
