import { expect, test } from 'vitest';
import { decodeGraphDays, decodeMultiLog, decodePoints, decodeTimings } from './binary';

const bytes = (hex: string) => Uint8Array.from(Buffer.from(hex.replaceAll(' ', ''), 'hex'));
const stamp = '00 F1 53 65 00';
const time = 1_700_000_000;

test.each([
  ['01 66 08', 21.5],
  ['01 F3 FD', -5.25],
  ['02 00 00 C8 43', 400],
  ['00', 0],
  ['FF', null],
])('the point %s is %s', (value, expected) => {
  expect(decodePoints(bytes(stamp + value))).toEqual({ times: [time], columns: [[expected]] });
});

test('timings are starts and seconds', () => {
  expect(decodeTimings(bytes(`${stamp} 02 25`))).toEqual({ times: [time], columns: [[2], [37]] });
});

test('the minute log has long time steps, runs of zeros and missing values', () => {
  expect(decodeMultiLog(bytes(`02 03000000 ${stamp} 3C C801 016608 016608 FF 0303`))).toEqual({
    times: [time, time + 60, time + 260],
    columns: [
      [21.5, 21.5, null],
      [0, 0, 0],
    ],
  });
  expect(decodeMultiLog(bytes('')).times).toEqual([]);
});

test('an unchanged graph day has a digest but no body', () => {
  const door = `02 01000000 ${stamp} 016400 01B80B`;
  const body = `00000000 00000000 10000000 ${door} 00000000 00000000`;
  const [held, fresh] = decodeGraphDays(
    bytes(`01 00 06 ${stamp} 02  0A000000 01 FFFFFFFF 00000000  0B000000 00 07000000 24000000 ${body}`),
  );
  expect(held).toEqual({ day: 10, digest: 0xffffffff, body: undefined });
  expect(fresh?.body?.timings.door).toEqual({ times: [time], columns: [[1], [30]] });
});

test('a truncated reply is an error, however many rows it claims', () => {
  expect(() => decodeMultiLog(bytes(`02 FFFFFFFF ${stamp} 3C`))).toThrow(RangeError);
});
