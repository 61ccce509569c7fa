/** A day as the service answers it: without `content` when the digest that was sent still holds. */
export interface DayReply<Content> {
  day: number;
  digest: number;
  content?: Content;
}

interface Entry<Content> {
  digest: number;
  content: Content;
  checkedIn: unknown;
}

interface Source<Content> {
  daysPerRequest: number;
  /** The days kept; those unused the longest go first. */
  capacity: number;
  read(first: number, digests: number[]): Promise<DayReply<Content>[]>;
}

/** Whole days of the log, numbered from 1970. A day that is held costs the service only a comparison of digests. */
export class DayCache<Content> {
  readonly #entries = new Map<number, Entry<Content>>();
  #queue: Promise<unknown> = Promise.resolve();

  constructor(private readonly source: Source<Content>) {}

  /** The days from `first` to `last`. Each is checked with the service once for every value of `round`. */
  load(first: number, last: number, round: unknown): Promise<Content[]> {
    // One load at a time, or a quick pan would ask for the same days several times over.
    const loading = this.#queue.then(() => this.#load(first, last, round));
    this.#queue = loading.catch(() => {});
    return loading;
  }

  async #load(first: number, last: number, round: unknown): Promise<Content[]> {
    const contents: Content[] = [];
    for (let day = first; day <= last; day++) {
      if (this.#entries.get(day)?.checkedIn !== round) await this.#check(day, last, round);
      const entry = this.#entries.get(day);
      if (!entry) continue;
      this.#entries.delete(day);
      this.#entries.set(day, entry);
      contents.push(entry.content);
    }
    for (const day of this.#entries.keys()) if (this.#entries.size > this.source.capacity) this.#entries.delete(day);
    return contents;
  }

  async #check(first: number, last: number, round: unknown): Promise<void> {
    const length = Math.min(last - first + 1, this.source.daysPerRequest);
    const digests = Array.from({ length }, (_, index) => this.#entries.get(first + index)?.digest ?? 0);
    for (const { day, digest, content = this.#entries.get(day)?.content } of await this.source.read(first, digests)) {
      if (content !== undefined) this.#entries.set(day, { digest, content, checkedIn: round });
    }
  }
}
