import { expect, test } from 'vitest';
import { hour, instantOf, wallTime } from './zone';

test.each([
  ['Europe/Copenhagen', '2026-03-29', 1.5, '2026-03-29T00:30Z'],
  ['Europe/Copenhagen', '2026-03-29', 3.5, '2026-03-29T01:30Z'],
  ['America/St_Johns', '2026-12-31', 23, '2027-01-01T02:30Z'],
  ['UTC', '2026-06-01', 0, '2026-06-01T00:00Z'],
])('in %s, %s at hour %d is %s', (zone, date, hours, utc) => {
  const instant = Date.parse(utc) / 1000;
  expect(instantOf(date, hours * hour, zone)).toBe(instant);
  expect(wallTime(instant, zone)).toEqual({ date, seconds: hours * hour });
});
