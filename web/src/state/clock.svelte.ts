import { isKnownZone, wallTime } from '~/format/zone';

/** The cabinet's clock. A browser's own may be wrong, or in another zone. */
class Clock {
  /** Unix seconds, advancing once a second. */
  now = $state(Math.floor(Date.now() / 1000));
  zone = $state('UTC');
  readonly today = $derived(wallTime(this.now, this.zone).date);

  /** Counted from the monotonic clock: on the panel the browser's wall clock jumps along with the cabinet's. */
  #originMs = Date.now() - performance.now();
  #timer?: ReturnType<typeof setTimeout>;

  synchronise(serverMs: number): void {
    this.#originMs = serverMs - performance.now();
    this.#tick();
  }

  useZone(zone: string): void {
    this.zone = zone && isKnownZone(zone) ? zone : 'UTC';
  }

  #tick(): void {
    const nowMs = this.#originMs + performance.now();
    this.now = Math.floor(nowMs / 1000);
    clearTimeout(this.#timer);
    this.#timer = setTimeout(() => this.#tick(), 1001 - (nowMs % 1000));
  }
}

export const clock = new Clock();
