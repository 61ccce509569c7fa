/** Wall-clock arithmetic in a named time zone. Instants are Unix seconds, dates are written 2026-12-24. */

export const minute = 60;
export const hour = 60 * minute;
export const day = 24 * hour;

const formats = new Map<string, Intl.DateTimeFormat>();

/** Seconds by which the zone's clocks are ahead of UTC at an instant. */
export function utcOffset(time: number, zone: string): number {
  let format = formats.get(zone);
  if (!format)
    formats.set(zone, (format = new Intl.DateTimeFormat('en', { timeZone: zone, timeZoneName: 'longOffset' })));
  const [, sign, hours = 0, minutes = 0] = /GMT([+-])(\d+):(\d+)/.exec(format.format(time * 1000)) ?? [];
  return (sign === '-' ? -1 : 1) * (Number(hours) * hour + Number(minutes) * minute);
}

export function isKnownZone(zone: string): boolean {
  try {
    utcOffset(0, zone);
    return true;
  } catch {
    return false;
  }
}

const dateAt = (time: number) => new Date(time * 1000).toISOString().slice(0, 10);

/** Midnight UTC of a date, which lets dates be counted and formatted without a zone. */
export const utcMidnight = (date: string) => Date.parse(date) / 1000;
export const addDays = (date: string, days: number) => dateAt(utcMidnight(date) + days * day);
export const weekdayOf = (date: string) => new Date(date).getUTCDay();

export function wallTime(time: number, zone: string): { date: string; seconds: number } {
  const shifted = Math.floor(time) + utcOffset(time, zone);
  return { date: dateAt(shifted), seconds: shifted % day };
}

/** The instant at which the zone's clocks show a date and a time of day. */
export function instantOf(date: string, seconds: number, zone: string): number {
  const asUtc = utcMidnight(date) + seconds;
  // The offset depends on the answer; a second pass settles it on either side of a clock change.
  return asUtc - utcOffset(asUtc - utcOffset(asUtc, zone), zone);
}
