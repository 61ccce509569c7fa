import uPlot from 'uplot';
import { formatTime } from '~/format/time';
import { formatNumber, toShown, unitSymbol, type Unit } from '~/format/units';
import { day, hour, minute, utcOffset } from '~/format/zone';
import { clock } from '~/state/clock.svelte';

/** The name of a colour in styles.css. */
export type Colour = 'text' | 'muted' | 'cold' | 'heat' | 'humidity' | 'warning' | 'alarm';

/** Unix seconds. */
export interface TimeRange {
  from: number;
  to: number;
}

export interface Line {
  colour: Colour;
  /** A chart takes lines of one or two units; those of the second get a strip under the others. */
  unit: Unit;
  /** In the service's unit; null leaves a gap. */
  values: (number | null)[];
  /** A dashed line is a set point, a faint one a secondary reading. */
  style?: 'dashed' | 'faint';
}

/** A strip under the lines that shows when something was on; `share` is the part of the span for which it was. */
export interface Lane {
  colour: Colour;
  spans: (TimeRange & { share: number })[];
}

export interface Marker {
  time: number;
  colour: Colour;
}

export interface Scene {
  range: TimeRange;
  times: number[];
  lines: Line[];
  lanes?: Lane[];
  markers?: Marker[];
  cursor?: number;
}

const laneHeight = 14;
const laneGap = 4;
const font = '16px "Inter Variable", sans-serif';
const tickSteps = [
  minute,
  5 * minute,
  10 * minute,
  15 * minute,
  30 * minute,
  ...[1, 2, 3, 6, 12].map((n) => n * hour),
  ...[1, 2, 4, 7, 14, 28].map((n) => n * day),
];

const valueSteps = [1, 2, 5, 10, 20, 25, 50, 100, 200, 500, 1000];
const valueTickGap = 26;

/** The least an axis covers, so that a steady climate looks steady. */
const smallestSpan = 6;

const colourOf = (name: Colour | 'line') => getComputedStyle(document.documentElement).getPropertyValue(`--${name}`);

/** Round times of the cabinet's day, a whole number of `step` apart. */
function timeTicks({ from, to }: TimeRange, step: number): number[] {
  const ticks = [];
  const offset = utcOffset(from, clock.zone);
  for (let wall = Math.ceil((from + offset) / step) * step; wall - offset <= to; wall += step) {
    ticks.push(wall - utcOffset(wall - offset, clock.zone));
  }
  return ticks;
}

function tickLabel(time: number): string {
  const isMidnight = (time + utcOffset(time, clock.zone)) % day === 0;
  return formatTime(time, isMidnight ? 'dayAndMonth' : 'time');
}

function valueRange(unit: Unit, min: number | null, max: number | null): [low: number, high: number] {
  if (unit === 'percent') return [Math.min(Math.floor((min ?? 0) / 50) * 50, 50), 100];
  if (min === null || max === null) return [0, smallestSpan];
  const margin = Math.max((smallestSpan - (max - min)) / 2, (max - min) * 0.08);
  const floor = min >= 0 && unit !== 'temperature' ? 0 : -Infinity;
  return [Math.max(floor, Math.floor(min - margin)), Math.ceil(max + margin)];
}

/** The part of the plot's height, from the bottom, that the lines of one unit have to themselves. */
interface Band {
  unit: Unit;
  bottom: number;
  height: number;
}

/** Humidity swings widely with the compressor, and would hide a temperature that was drawn across it. */
function bandsOf(lines: Line[]): Band[] {
  const [main, second] = new Set(lines.map((line) => line.unit));
  if (!main) return [];
  if (!second) return [{ unit: main, bottom: 0, height: 1 }];
  return [
    { unit: second, bottom: 0.02, height: 0.26 },
    { unit: main, bottom: 0.39, height: 0.61 },
  ];
}

/** A scale spans the whole plot, so it is stretched until its values fall within the band. */
function scaleOf({ unit, bottom, height }: Band): uPlot.Scale {
  return {
    range(_, min, max) {
      const [low, high] = valueRange(unit, min, max);
      const whole = (high - low) / height;
      return [low - bottom * whole, low + (1 - bottom) * whole];
    },
  };
}

function valueTicks({ bottom, height }: Band, min: number, max: number, plotHeight: number): number[] {
  const whole = max - min;
  const step = valueSteps.find((each) => (each / whole) * plotHeight >= valueTickGap) ?? whole;
  const ticks = [];
  const [low, high] = [Math.round(min + bottom * whole), Math.round(min + (bottom + height) * whole)];
  for (let tick = Math.ceil(low / step) * step; tick <= high; tick += step) ticks.push(tick);
  return ticks;
}

/** What a plot is built for; a change of it needs a new plot, a change of anything else only a redraw. */
export function structureOf(scene: Scene): string {
  const lines = scene.lines.map(({ colour, unit, style }) => [colour, unitSymbol(unit), style]);
  return JSON.stringify([lines, scene.lanes?.length]);
}

export function dataOf({ times, lines }: Scene): uPlot.AlignedData {
  return [
    times,
    ...lines.map(({ values, unit }) => values.map((value) => (value === null ? null : toShown(value, unit)))),
  ];
}

export function createPlot(element: HTMLElement, scene: () => Scene): uPlot {
  const { lines, lanes = [] } = scene();
  const bands = bandsOf(lines);
  const lanesHeight = lanes.length * (laneHeight + laneGap);
  const axis = {
    font,
    stroke: colourOf('muted'),
    ticks: { show: false },
    grid: { stroke: colourOf('line'), width: 1 },
  };

  const options: uPlot.Options = {
    width: element.clientWidth,
    height: element.clientHeight,
    padding: [14, 24, 0, 0],
    legend: { show: false },
    cursor: { show: false },
    scales: {
      x: { time: false, range: () => [scene().range.from, scene().range.to] },
      ...Object.fromEntries(bands.map((band) => [band.unit, scaleOf(band)])),
    },
    axes: [
      {
        ...axis,
        size: 32 + lanesHeight,
        gap: 10 + lanesHeight,
        space: 100,
        incrs: tickSteps,
        splits: (_, __, from, to, step) => timeTicks({ from, to }, step),
        values: (_, ticks) => ticks.map(tickLabel),
      },
      ...bands.map((band): uPlot.Axis => ({
        ...axis,
        scale: band.unit,
        // The bands share one margin, which the last of them provides.
        size: band !== bands.at(-1) ? 1 : band.unit === 'milliseconds' ? 84 : 66,
        splits: (plot, _, min, max) => valueTicks(band, min, max, plot.bbox.height / uPlot.pxRatio),
        values: (_, ticks) => ticks.map((tick) => `${formatNumber(tick)} ${unitSymbol(band.unit)}`),
      })),
    ],
    series: [
      {},
      ...lines.map(({ colour, unit, style }) => ({
        scale: unit,
        stroke: colourOf(colour),
        width: style ? 1.5 : 2,
        alpha: style ? 0.7 : 1,
        dash: style === 'dashed' ? [7, 6] : undefined,
        points: { show: false },
      })),
    ],
    hooks: { draw: [(plot) => drawOverlays(plot, scene())] },
  };
  return new uPlot(options, dataOf(scene()), element);
}

function drawOverlays(plot: uPlot, { lanes = [], markers = [], cursor }: Scene): void {
  const { ctx, bbox } = plot;
  const scale = uPlot.pxRatio;
  const x = (time: number) => plot.valToPos(time, 'x', true);

  ctx.save();
  ctx.beginPath();
  ctx.rect(bbox.left, 0, bbox.width, ctx.canvas.height);
  ctx.clip();

  lanes.forEach(({ colour, spans }, index) => {
    const top = bbox.top + bbox.height + (laneGap + index * (laneHeight + laneGap)) * scale;
    ctx.fillStyle = colourOf(colour);
    let lastLeft: number | undefined;
    ctx.globalAlpha = 0.08;
    ctx.fillRect(bbox.left, top, bbox.width, laneHeight * scale);
    for (const { from, to, share } of spans) {
      // Spans narrower than a pixel would otherwise be painted over each other.
      const left = Math.round(x(from));
      if (left === lastLeft) continue;
      lastLeft = left;
      ctx.globalAlpha = 0.3 + 0.7 * Math.min(share, 1);
      ctx.fillRect(left, top, Math.max(Math.round(x(to)) - left, scale), laneHeight * scale);
    }
  });

  ctx.globalAlpha = 1;
  for (const { time, colour } of markers) {
    ctx.fillStyle = colourOf(colour);
    ctx.beginPath();
    ctx.moveTo(x(time) - 6 * scale, 0);
    ctx.lineTo(x(time) + 6 * scale, 0);
    ctx.lineTo(x(time), 11 * scale);
    ctx.fill();
  }

  if (cursor !== undefined) {
    ctx.fillStyle = colourOf('text');
    ctx.fillRect(x(cursor) - scale / 2, 0, scale, bbox.top + bbox.height);
  }
  ctx.restore();
}
