/** Some of a record's settings, at any depth. A list is replaced whole. */
export type Patch<T> = { [K in keyof T]?: NonNullable<T[K]> extends unknown[] ? T[K] : Patch<T[K]> };

const isRecord = (value: unknown): value is object =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** Only what differs, so that saving it leaves alone what someone else has changed in the meantime. */
export function patchBetween<T extends object>(before: T, after: T): Patch<T> {
  const changes = (Object.keys(after) as (keyof T)[])
    .filter((key) => JSON.stringify(before[key]) !== JSON.stringify(after[key]))
    .map((key) => [
      key,
      isRecord(before[key]) && isRecord(after[key]) ? patchBetween(before[key], after[key]) : after[key],
    ]);
  return Object.fromEntries(changes);
}
