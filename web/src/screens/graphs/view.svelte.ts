import type { TimeRange } from '~/components/chart/plot';
import { day, hour, minute } from '~/format/zone';
import { clock } from '~/state/clock.svelte';

/** As long as the service keeps its log. */
export const longestSpan = 100 * day;
const shortestSpan = hour;

/** The stretch of time that the graph shows. At the right edge of the log it follows the clock. */
export class View {
  span = $state(day);
  #end = $state<number>();
  readonly #now = $derived(Math.ceil(clock.now / minute) * minute);

  readonly range: TimeRange = $derived.by(() => {
    const to = this.#end ?? this.#now;
    return { from: to - this.span, to };
  });

  get following(): boolean {
    return this.#end === undefined;
  }

  follow(): void {
    this.#end = undefined;
  }

  show({ from, to }: TimeRange): void {
    const span = Math.min(Math.max(Math.round(to - from), shortestSpan), longestSpan);
    // A pinch that has reached a limit would otherwise turn into a pan.
    if (span === this.span && span !== Math.round(to - from)) return;
    const end = Math.max(to, this.#now - longestSpan + span);
    this.span = span;
    this.#end = end < this.#now ? end : undefined;
  }

  zoomTo(span: number): void {
    this.show({ from: this.range.to - span, to: this.range.to });
  }

  /** Moves by half of what is shown. */
  step(direction: 1 | -1): void {
    const shift = (direction * this.span) / 2;
    this.show({ from: this.range.from + shift, to: this.range.to + shift });
  }
}
