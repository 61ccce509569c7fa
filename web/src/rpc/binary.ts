/** Decoders for the compact log formats. A truncated or malformed reply throws a RangeError. */

/** Log records column by column, as charts take them. A missing value is null. */
export interface Table {
  times: number[];
  columns: (number | null)[][];
}

export const timingSeries = ['door', 'cooling', 'ext_steam'] as const;
export type TimingSeries = (typeof timingSeries)[number];

export interface DayBody {
  climate: Table;
  /** Columns: the sums of the minutes' heat and steam duties in each bucket. Empty for single minutes. */
  duties: Table;
  /** Columns: number of starts, seconds active. */
  timings: Record<TimingSeries, Table>;
}

export interface GraphDay {
  day: number;
  digest: number;
  /** Absent when the digest that was sent still holds. */
  body?: DayBody;
}

const Tag = { zero: 0x00, hundredths: 0x01, float: 0x02, zeroRun: 0x03, missing: 0xff };
const graphDaysFormat = 1;

class Reader {
  readonly #view: DataView;
  #offset = 0;

  constructor(bytes: Uint8Array) {
    this.#view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }

  get remaining(): number {
    return this.#view.byteLength - this.#offset;
  }

  uint8(): number {
    return this.#view.getUint8(this.#advance(1));
  }

  uint32(): number {
    return this.#view.getUint32(this.#advance(4), true);
  }

  timestamp(): number {
    return this.uint32() + this.uint8() * 2 ** 32;
  }

  leb128(): number {
    for (let value = 0, weight = 1; ; weight *= 0x80) {
      const byte = this.uint8();
      value += (byte & 0x7f) * weight;
      if (byte < 0x80) return value;
    }
  }

  block(): Uint8Array {
    const length = this.uint32();
    return new Uint8Array(this.#view.buffer, this.#view.byteOffset + this.#advance(length), length);
  }

  value(tag = this.uint8()): number | null {
    switch (tag) {
      case Tag.missing:
        return null;
      case Tag.zero:
        return 0;
      case Tag.hundredths:
        return this.#view.getInt16(this.#advance(2), true) / 100;
      case Tag.float:
        return this.#view.getFloat32(this.#advance(4), true);
      default:
        throw new RangeError(`unknown value tag ${tag}`);
    }
  }

  column(length: number): (number | null)[] {
    const values: (number | null)[] = [];
    while (values.length < length) {
      const tag = this.uint8();
      if (tag !== Tag.zeroRun) values.push(this.value(tag));
      else for (let run = Math.min(this.leb128(), length - values.length); run > 0; run--) values.push(0);
    }
    return values;
  }

  #advance(length: number): number {
    if (length > this.remaining) throw new RangeError('log data is truncated');
    this.#offset += length;
    return this.#offset - length;
  }
}

function decodeRecords(bytes: Uint8Array, fields: ((reader: Reader) => number | null)[]): Table {
  const reader = new Reader(bytes);
  const table: Table = { times: [], columns: fields.map(() => []) };
  while (reader.remaining) {
    table.times.push(reader.timestamp());
    fields.forEach((read, index) => table.columns[index]?.push(read(reader)));
  }
  return table;
}

/** Points of a single series, such as the steam pot's current. */
export function decodePoints(bytes: Uint8Array): Table {
  return decodeRecords(bytes, [(reader) => reader.value()]);
}

/** Minute records of starts and seconds active. */
export function decodeTimings(bytes: Uint8Array): Table {
  const byte = (reader: Reader) => reader.uint8();
  return decodeRecords(bytes, [byte, byte]);
}

export function decodeMultiLog(bytes: Uint8Array): Table {
  if (bytes.length === 0) return { times: [], columns: [] };
  const reader = new Reader(bytes);
  const columnCount = reader.uint8();
  const rowCount = reader.uint32();
  let time = reader.timestamp();
  const times = [time];
  while (times.length < rowCount) times.push((time += reader.leb128()));
  return { times, columns: Array.from({ length: columnCount }, () => reader.column(rowCount)) };
}

export function decodeGraphDays(bytes: Uint8Array): GraphDay[] {
  const reader = new Reader(bytes);
  const format = reader.uint8();
  if (format !== graphDaysFormat) throw new RangeError(`unknown graph format ${format}`);
  reader.uint8(); // level
  reader.uint8(); // value count
  reader.timestamp(); // as of
  return Array.from({ length: reader.uint8() }, () => {
    const day = reader.uint32();
    const notModified = reader.uint8() !== 0;
    const digest = reader.uint32();
    const body = reader.block();
    return { day, digest, body: notModified ? undefined : decodeDayBody(new Reader(body)) };
  });
}

function decodeDayBody(reader: Reader): DayBody {
  const next = () => decodeMultiLog(reader.block());
  return { climate: next(), duties: next(), timings: { door: next(), cooling: next(), ext_steam: next() } };
}
