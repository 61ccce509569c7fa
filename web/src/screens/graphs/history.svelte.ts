import type { Lane, TimeRange } from '~/components/chart/plot';
import { columnOf, emptyTable, joinTables } from '~/format/tables';
import { day, hour, minute } from '~/format/zone';
import { decodeGraphDays, decodeTimings, timingSeries, type DayBody, type Table } from '~/rpc/binary';
import type { CabinetEvent } from '~/rpc/status';
import { rpc } from '~/state/connection.svelte';
import { Column, followClimate, followEvents, followLog, windowStart, type LogLayout } from '~/state/logs.svelte';
import { resource } from '~/state/resource.svelte';
import { DayCache } from './day-cache';

/** The service's levels of detail, and the longest view that each is used for. */
const levels = [
  { number: 0, bucket: minute, longestView: 3 * day, daysPerRequest: 2, capacity: 10 },
  { number: 1, bucket: 5 * minute, longestView: 14 * day, daysPerRequest: 6, capacity: 30 },
  { number: 2, bucket: 30 * minute, longestView: Infinity, daysPerRequest: 32, capacity: 104 },
] as const;

type Level = (typeof levels)[number];

export type Activity = 'cooling' | 'heating' | 'steam' | 'door';

/** A stretch of the log at one level of detail. */
interface Stretch extends DayBody {
  bucket: number;
}

const dayOf = (time: number) => Math.floor(time / day);

// The caches outlive the screen, so that it opens at once the next time.
const dayCaches = new Map<string, DayCache<Stretch>>();

function dayCache(
  { number, bucket, daysPerRequest, capacity }: Level,
  { evaporators, probe }: LogLayout,
): DayCache<Stretch> {
  const read = async (first: number, digests: number[]) => {
    const bytes = await rpc.call('ReadGraphDays', number, evaporators, probe, first, digests.length, digests);
    return decodeGraphDays(bytes).map(({ body, ...reply }) => ({ ...reply, content: body && { ...body, bucket } }));
  };
  const key = `${number} ${evaporators} ${probe}`;
  const cache = dayCaches.get(key) ?? new DayCache({ daysPerRequest, capacity, read });
  dayCaches.set(key, cache);
  return cache;
}

const eventCache = new DayCache<CabinetEvent[]>({
  daysPerRequest: 32,
  capacity: 104,
  async read(first, digests) {
    const { days } = await rpc.call('ReadGraphEvents', first, digests.length, digests);
    return days.map(({ notModified, ev = [], ...reply }) => ({
      ...reply,
      content: notModified ? undefined : ev.map(([ts, ty, d]) => ({ ts, ty, d })),
    }));
  },
});

/** Each record covers the bucket that ends at its time; `whole` is the value for a bucket that was on throughout. */
function spansOf(table: Table, column: number, bucket: number, whole: number): Lane['spans'] {
  const values = columnOf(table, column);
  return table.times.flatMap((to, row) => (values[row] ? [{ from: to - bucket, to, share: values[row] / whole }] : []));
}

function activityOf({ bucket, climate, duties, timings }: Stretch): Record<Activity, Lane['spans']> {
  const timed = (table: Table) => spansOf(table, 1, bucket, bucket);
  const duty = (inMinutes: number, inBuckets: number) =>
    bucket === minute
      ? spansOf(climate, inMinutes, bucket, 100)
      : spansOf(duties, inBuckets, bucket, (100 * bucket) / minute);
  return {
    cooling: timed(timings.cooling),
    heating: duty(Column.heat, 0),
    steam: [...duty(Column.steam, 1), ...timed(timings.ext_steam)],
    door: timed(timings.door),
  };
}

/** The log behind a view, for the life of the calling component: stored days from the cache, then the live tail. */
export function followHistory(view: () => TimeRange, layout: LogLayout) {
  const tailStart = windowStart(() => hour);
  const tailClimate = followClimate(tailStart, layout);
  const tailEvents = followEvents(tailStart);
  const [door, cooling, extSteam] = timingSeries.map((series) =>
    followLog('StreamTimingsBinary', () => [series, tailStart()], decodeTimings),
  );

  const level = $derived(levels.find(({ longestView }) => view().to - view().from <= longestView) ?? levels[2]);
  const firstDay = $derived(dayOf(view().from));
  const lastDay = $derived(dayOf(Math.min(view().to, tailStart())));
  /** New with every visit and whenever the tail moves on, since either may find the stored days changed. */
  const round = $derived({ until: tailStart() });

  const stored = resource(async () => {
    // Only finished days come at the coarse levels.
    const unfinished = level.number === 0 ? firstDay : Math.max(firstDay, dayOf(round.until));
    const [coarse, fine, events] = await Promise.all([
      dayCache(level, layout).load(firstDay, Math.min(lastDay, unfinished - 1), round),
      dayCache(levels[0], layout).load(unfinished, lastDay, round),
      eventCache.load(firstDay, lastDay, round),
    ]);
    return { stretches: [...coarse, ...fine], events: events.flat() };
  });

  const stretches: Stretch[] = $derived([
    ...(stored.value?.stretches ?? []),
    {
      bucket: minute,
      climate: tailClimate.table ?? emptyTable,
      duties: emptyTable,
      timings: {
        door: door?.table ?? emptyTable,
        cooling: cooling?.table ?? emptyTable,
        ext_steam: extSteam?.table ?? emptyTable,
      },
    },
  ]);

  const bucket = $derived(Math.max(...stretches.map((stretch) => stretch.bucket)));
  const climate = $derived(
    joinTables(
      stretches.map((stretch) => stretch.climate),
      Math.max(2 * bucket, 5 * minute),
    ),
  );
  const events = $derived([...(stored.value?.events ?? []).filter(({ ts }) => ts < tailStart()), ...tailEvents.events]);

  const activity = $derived.by(() => {
    const all: Record<Activity, Lane['spans']> = { cooling: [], heating: [], steam: [], door: [] };
    for (const part of stretches.map(activityOf)) {
      for (const name of Object.keys(all) as Activity[]) {
        // The tail overlaps the last stored day.
        const coveredUntil = all[name].reduce((latest, span) => Math.max(latest, span.to), 0);
        all[name].push(...part[name].filter((span) => span.to > coveredUntil));
      }
    }
    return all;
  });

  return {
    stored,
    get climate() {
      return climate;
    },
    get activity() {
      return activity;
    },
    get events() {
      return events;
    },
    /** The seconds that the coarsest record in view stands for. */
    get bucket() {
      return bucket;
    },
  };
}
