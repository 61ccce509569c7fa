import type { Table } from '~/rpc/binary';

export const emptyTable: Table = { times: [], columns: [] };

/**
 * Tables one after another as a single one whose times only rise; rows that overlap an earlier table are dropped.
 * Rows more than `maxGap` seconds apart get an empty row between them, so that no line is drawn across a pause.
 */
export function joinTables(tables: Table[], maxGap = Infinity): Table {
  const width = Math.max(0, ...tables.map((table) => table.columns.length));
  const joined: Table = { times: [], columns: Array.from({ length: width }, () => []) };

  function add(time: number, valueIn: (column: number) => number | null | undefined) {
    joined.times.push(time);
    joined.columns.forEach((values, column) => values.push(valueIn(column) ?? null));
  }

  for (const { times, columns } of tables) {
    times.forEach((time, row) => {
      const last = joined.times.at(-1);
      if (last !== undefined && time <= last) return;
      if (last !== undefined && time - last > maxGap) add(last + 1, () => null);
      add(time, (column) => columns[column]?.[row]);
    });
  }
  return joined;
}

export function columnOf(table: Table, column: number): (number | null)[] {
  return table.columns[column] ?? table.times.map(() => null);
}

/** The index of the row nearest to an instant, if one lies within `tolerance` seconds of it. */
export function rowNear({ times }: Table, time: number, tolerance: number): number | undefined {
  let nearest: number | undefined;
  times.forEach((candidate, row) => {
    if (Math.abs(candidate - time) > tolerance) return;
    [nearest, tolerance] = [row, Math.abs(candidate - time)];
  });
  return nearest;
}
