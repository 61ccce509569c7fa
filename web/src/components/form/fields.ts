/** A settings form is a table of sections and fields over a record `T`; Form.svelte draws it. */

import type { Component } from 'svelte';
import type { Unit } from '~/format/units';
import type { TextArgs, TextKey } from '~/locales/text.svelte';
import type { Icon, Option } from '../kit';

/** The dotted paths into `T` that lead to a `Value`, such as `setpoints.t` or `evapHeat.0`. */
export type Path<T, Value> = T extends readonly (infer Item)[]
  ? Step<`${number}`, Item, Value>
  : T extends object
    ? { [Key in keyof T & string]-?: Step<Key, NonNullable<T[Key]>, Value> }[keyof T & string]
    : never;

type Step<Key extends string, Child, Value> = [Child] extends [Value] ? Key : `${Key}.${Path<Child, Value>}`;

/** For a setting that is not stored the way it is shown. */
export interface Accessor<T, Value> {
  get(record: T): Value;
  set(record: T, value: Value): void;
}

/** Fixed, or depending on the rest of the record. */
type Dynamic<T, Value> = Value | ((record: T) => Value);

interface Common<T> {
  /** The text under this key followed by `.hint`, if there is one, explains the field. */
  label: TextKey;
  args?: TextArgs;
  when?(record: T): boolean;
}

interface Bound<T, Value> extends Common<T> {
  path: Path<T, Value> | Accessor<T, Value>;
  /** Keeps the rest of the record in step with a change. */
  changed?(record: T): void;
  /** Says more than the value alone, from the text that it has in the form: "1 min after reaching −8 °C". */
  reads?(text: string, record: T): string;
}

interface Limits<T> {
  min: Dynamic<T, number>;
  max: Dynamic<T, number>;
  /** What 0 means, where that is not an amount: "Off". */
  zero?: TextKey;
}

export interface NumberField<T> extends Bound<T, number>, Limits<T> {
  kind: 'number';
  unit?: Unit;
  decimals?: number;
}

/** Seconds, entered as hours and minutes. */
interface DurationField<T> extends Bound<T, number>, Limits<T> {
  kind: 'duration';
}

/** Seconds after midnight. */
interface TimeField<T> extends Bound<T, number> {
  kind: 'time';
}

interface SwitchField<T> extends Bound<T, boolean> {
  kind: 'switch';
}

interface TextField<T> extends Bound<T, string> {
  kind: 'text';
  maxLength?: number;
  required?: boolean;
  secret?: boolean;
  /** Typed on the number keys, with a point. */
  address?: boolean;
  check?(text: string): string | undefined;
}

interface ChoiceField<T, Value> extends Bound<T, Value> {
  kind: 'choice';
  options(record: T): Option<Value>[];
}

/** Anything else, drawn by a component of its own as a line of the list. */
interface CustomField<T> extends Pick<Common<T>, 'when'> {
  kind: 'custom';
  component: Component<{ record: T }> | Component<Record<string, never>>;
}

export type BoundField<T> =
  | NumberField<T>
  | DurationField<T>
  | TimeField<T>
  | SwitchField<T>
  | TextField<T>
  | ChoiceField<T, string>
  | ChoiceField<T, number>;

export type Field<T> = BoundField<T> | CustomField<T>;

export interface Section<T> extends Common<T> {
  icon?: Icon;
  fields: Field<T>[];
}

export function resolve<T>(limit: Dynamic<T, number>, record: T): number {
  return typeof limit === 'function' ? limit(record) : limit;
}

export function applicable<T, Item extends Pick<Common<T>, 'when'>>(items: Item[], record: T): Item[] {
  return items.filter((item) => !item.when || item.when(record));
}

type Tree = Record<string, unknown>;

export function accessorOf<T>(path: string | Accessor<T, unknown>): Accessor<T, unknown> {
  if (typeof path !== 'string') return path;
  const keys = path.split('.');
  const last = keys.pop() ?? '';
  const parent = (record: T) => keys.reduce((node, key) => node?.[key] as Tree | undefined, record as Tree | undefined);
  return {
    get: (record) => parent(record)?.[last],
    set: (record, value) => void Object.assign(parent(record) ?? {}, { [last]: value }),
  };
}

/** One flag of a number that is a set of bits. */
export function bit<T>(path: Path<T, number>, mask: number): Accessor<T, boolean> {
  const bits = accessorOf<T>(path) as Accessor<T, number>;
  return {
    get: (record) => (bits.get(record) & mask) !== 0,
    set: (record, on) => bits.set(record, on ? bits.get(record) | mask : bits.get(record) & ~mask),
  };
}

/** A whole number that is shown in a larger unit: milliseconds as seconds with a `factor` of 1000. */
export function scaled<T>(path: Path<T, number>, factor: number): Accessor<T, number> {
  const stored = accessorOf<T>(path) as Accessor<T, number>;
  return {
    get: (record) => stored.get(record) / factor,
    set: (record, value) => stored.set(record, Math.round(value * factor)),
  };
}

// The usual kinds of number, to be spread into a field.

export const percent = { kind: 'number', unit: 'percent', min: 0, max: 100 } as const;
export const temperature = { kind: 'number', unit: 'temperature', decimals: 1 } as const;
export const temperatureDifference = { kind: 'number', unit: 'temperatureDifference', decimals: 1 } as const;
export const seconds = { kind: 'number', unit: 'seconds', min: 0 } as const;
export const minutes = { kind: 'number', unit: 'minutes', min: 0 } as const;
export const hours = { kind: 'number', unit: 'hours', min: 0 } as const;
