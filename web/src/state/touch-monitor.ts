const burstTouches = 25;
const burstWindowMs = 1000;
const maxSpeedPxPerSecond = 15_000;
/** Closer samples say more about the event queue than about the finger. */
const minSampleGapMs = 8;
const reportIntervalMs = 30_000;

type Sample = Pick<PointerEvent, 'pointerId' | 'clientX' | 'clientY' | 'timeStamp'>;

/** Recognises a touch controller that has gone wild, as moisture and static make them: no hand is that fast. */
export class TouchMonitor {
  #touchTimes: number[] = [];
  readonly #fingers = new Map<number, Sample>();
  #lastReportMs = -Infinity;

  constructor(private readonly report: () => void) {}

  down(sample: Sample): void {
    this.#fingers.set(sample.pointerId, sample);
    this.#touchTimes = [...this.#touchTimes, sample.timeStamp].filter((at) => sample.timeStamp - at <= burstWindowMs);
    if (this.#touchTimes.length >= burstTouches) this.#fault(sample.timeStamp);
  }

  move(sample: Sample): void {
    const last = this.#fingers.get(sample.pointerId);
    if (!last || sample.timeStamp - last.timeStamp < minSampleGapMs) return;
    this.#fingers.set(sample.pointerId, sample);
    const distance = Math.hypot(sample.clientX - last.clientX, sample.clientY - last.clientY);
    const seconds = (sample.timeStamp - last.timeStamp) / 1000;
    if (distance / seconds > maxSpeedPxPerSecond) this.#fault(sample.timeStamp);
  }

  up(sample: Sample): void {
    this.#fingers.delete(sample.pointerId);
  }

  #fault(nowMs: number): void {
    if (nowMs - this.#lastReportMs < reportIntervalMs) return;
    this.#lastReportMs = nowMs;
    this.report();
  }
}
