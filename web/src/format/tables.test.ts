import { expect, test } from 'vitest';
import { emptyTable, joinTables } from './tables';

test('joined tables drop their overlap and break the line across a pause', () => {
  const stored = { times: [60, 120], columns: [[1, 2]] };
  const tail = { times: [120, 180, 900], columns: [[9, 3, 4]] };
  expect(joinTables([stored, emptyTable, tail], 300)).toEqual({
    times: [60, 120, 180, 181, 900],
    columns: [[1, 2, 3, null, 4]],
  });
});
