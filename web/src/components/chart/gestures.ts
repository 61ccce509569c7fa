import { on } from 'svelte/events';
import type { TimeRange } from './plot';

/** A finger that moves less than this, as a part of the chart's width, has tapped. */
const tapTolerance = 0.01;
const wheelZoomPerPixel = 0.002;

export interface GestureTarget {
  range(): TimeRange;
  moved(range: TimeRange): void;
  tapped(time: number): void;
}

/** The range, `zoom` times as long, in which the instant that lay at the position `from` lies at `to` (both 0 to 1). */
export function transform(range: TimeRange, from: number, to: number, zoom: number): TimeRange {
  const span = range.to - range.from;
  const start = range.from + from * span - to * span * zoom;
  return { from: start, to: start + span * zoom };
}

/** Pans with one finger, zooms with two or with the wheel. Returns the function that stops it. */
export function watchGestures(area: HTMLElement, target: GestureTarget): () => void {
  const fingers = new Map<number, number>();
  let travelled = 0;

  function positionOf(event: MouseEvent): number {
    const { left, width } = area.getBoundingClientRect();
    return (event.clientX - left) / width;
  }

  function down(event: PointerEvent) {
    area.setPointerCapture(event.pointerId);
    travelled = fingers.size ? Infinity : 0;
    fingers.set(event.pointerId, positionOf(event));
  }

  function move(event: PointerEvent) {
    const before = fingers.get(event.pointerId);
    if (before === undefined) return;
    const now = positionOf(event);
    const other = [...fingers].find(([id]) => id !== event.pointerId)?.[1];
    fingers.set(event.pointerId, now);
    travelled += Math.abs(now - before);
    if (travelled < tapTolerance) return;
    if (other === undefined) return target.moved(transform(target.range(), before, now, 1));
    const gap = (position: number) => Math.max(Math.abs(position - other), tapTolerance);
    target.moved(transform(target.range(), other, other, gap(before) / gap(now)));
  }

  function up(event: PointerEvent) {
    if (!fingers.delete(event.pointerId) || travelled >= tapTolerance) return;
    const { from, to } = target.range();
    target.tapped(from + positionOf(event) * (to - from));
  }

  function wheel(event: WheelEvent) {
    event.preventDefault();
    const position = positionOf(event);
    target.moved(transform(target.range(), position, position, Math.exp(event.deltaY * wheelZoomPerPixel)));
  }

  area.style.touchAction = 'none';
  const listeners = [
    on(area, 'pointerdown', down),
    on(area, 'pointermove', move),
    on(area, 'pointerup', up),
    on(area, 'pointercancel', (event) => fingers.delete(event.pointerId)),
    on(area, 'wheel', wheel, { passive: false }),
  ];
  return () => listeners.forEach((remove) => remove());
}
