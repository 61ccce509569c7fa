import { joinTables } from '~/format/tables';
import { hour } from '~/format/zone';
import { decodeMultiLog, type Table } from '~/rpc/binary';
import type { CabinetEvent } from '~/rpc/status';
import { clock } from './clock.svelte';
import { follow } from './connection.svelte';

/** The columns of the minute log. The evaporators follow, and after them the core probe. */
export const Column = {
  temperature: 0,
  humidity: 1,
  setTemperature: 2,
  setHumidity: 3,
  heat: 4,
  steam: 5,
  firstEvaporator: 6,
};

export interface LogLayout {
  evaporators: number;
  probe: boolean;
}

export interface FollowedLog {
  /** Undefined until the stored past has arrived. */
  readonly table: Table | undefined;
}

type LogStream = 'StreamMultiLogBinary2' | 'StreamTimingsBinary' | 'StreamLogBinary';

/**
 * The start of a window of at least `seconds` before now. It moves on once an hour, which reopens the streams that
 * depend on it and so keeps what they have collected from growing without end.
 */
export function windowStart(seconds: () => number): () => number {
  const start = $derived(Math.floor((clock.now - seconds()) / hour) * hour);
  return () => start;
}

/** Collects a binary log stream for the life of the calling component. */
export function followLog<M extends LogStream>(
  method: M,
  args: Parameters<typeof follow<M>>[1],
  decode: (bytes: Uint8Array) => Table,
): FollowedLog {
  let table = $state.raw<Table>();
  let continues = false;
  follow(method, args, {
    started: () => (continues = false),
    item(bytes) {
      table = joinTables(continues && table ? [table, decode(bytes)] : [decode(bytes)]);
      continues = true;
    },
  });
  return {
    get table() {
      return table;
    },
  };
}

export function followClimate(from: () => number, layout: LogLayout = { evaporators: 0, probe: false }): FollowedLog {
  return followLog('StreamMultiLogBinary2', () => [from(), layout.evaporators, layout.probe], decodeMultiLog);
}

/** The events from an instant on, oldest first, for the life of the calling component. */
export function followEvents(from: () => number): { readonly events: CabinetEvent[] } {
  let events = $state.raw<CabinetEvent[]>([]);
  follow('StreamEvents', () => [from()], {
    started: () => (events = []),
    item: (item) => (events = events.concat(item ?? [])),
  });
  return {
    get events() {
      return events;
    },
  };
}
