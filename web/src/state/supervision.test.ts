import { afterEach, describe, expect, test, vi } from 'vitest';
import { IdleTimers } from './idle-timers';
import { TouchMonitor } from './touch-monitor';

describe('touch supervision', () => {
  const at = (timeStamp: number, clientX = 0, pointerId = 1) => ({ pointerId, clientX, clientY: 0, timeStamp });

  test('25 touches within a second are reported, at most once in 30 s', () => {
    const report = vi.fn();
    const monitor = new TouchMonitor(report);
    const reportsAfter = (start: number, touches: number, gapMs: number) => {
      for (let i = 0; i < touches; i++) monitor.down(at(start + i * gapMs));
      return report.mock.calls.length;
    };
    expect(reportsAfter(0, 24, 10)).toBe(0);
    expect(reportsAfter(5_000, 100, 50)).toBe(0);
    expect(reportsAfter(20_000, 25, 40)).toBe(1);
    expect(reportsAfter(45_000, 25, 10)).toBe(1);
    expect(reportsAfter(55_000, 25, 10)).toBe(2);
  });

  test.each([
    ['a jump', at(10, 200), 1],
    ['a brisk swipe', at(10, 140), 0],
    ['samples too close to judge', at(4, 200), 0],
    ['another finger', at(10, 900, 2), 0],
  ])('%s', (_, sample, reports) => {
    const report = vi.fn();
    const monitor = new TouchMonitor(report);
    monitor.down(at(0));
    monitor.move(sample);
    expect(report).toHaveBeenCalledTimes(reports);
  });
});

describe('idle timers', () => {
  afterEach(() => void vi.useRealTimers());

  test.each([
    [
      { userIdleTimeout: 5, lockTimeout: 20 },
      { idle: 10, lock: 20 },
    ],
    [{ userIdleTimeout: 0, lockTimeout: 1 }, { lock: 10 }],
    [{}, { idle: 60, lock: 600 }],
    [undefined, {}],
  ])('%o expire at %o after the last input', (timeouts, expected) => {
    vi.useFakeTimers({ now: -9000 });
    const expired: Record<string, number> = {};
    const timers = new IdleTimers({
      idle: () => (expired.idle = Date.now() / 1000),
      lock: () => (expired.lock = Date.now() / 1000),
    });
    timers.configure(timeouts);
    vi.advanceTimersByTime(9000);
    expect(expired).toEqual({});
    timers.restart();
    vi.runAllTimers();
    expect(expired).toEqual(expected);
  });
});
