import { locale, t } from '~/locales/text.svelte';
import { intlLocale } from './intl';

const temperatureUnits = ['temperature', 'temperatureDifference', 'temperatureRate'] as const;

/** What a number measures. The service holds every temperature in °C; the locale decides what is shown. */
export type Unit =
  | (typeof temperatureUnits)[number]
  | 'percent'
  | 'milliseconds'
  | 'seconds'
  | 'minutes'
  | 'hours'
  | 'amps'
  | 'volts'
  | 'ppm';

export const noReading = '–';

const fahrenheitPerKelvin = 1.8;
const freezingFahrenheit = 32;

function inFahrenheit(unit?: Unit): boolean {
  return locale.fahrenheit && temperatureUnits.some((candidate) => candidate === unit);
}

export function round(value: number, decimals: number): number {
  // Adding zero turns −0 into 0.
  return Math.round(value * 10 ** decimals) / 10 ** decimals + 0;
}

/** From the service's unit to the one shown. */
export function toShown(value: number, unit?: Unit): number {
  if (!inFahrenheit(unit)) return value;
  return value * fahrenheitPerKelvin + (unit === 'temperature' ? freezingFahrenheit : 0);
}

/** From the unit shown to the service's. */
export function fromShown(value: number, unit?: Unit): number {
  if (!inFahrenheit(unit)) return value;
  return round((value - (unit === 'temperature' ? freezingFahrenheit : 0)) / fahrenheitPerKelvin, 3);
}

export function unitSymbol(unit?: Unit): string {
  if (!unit) return '';
  const degrees = locale.fahrenheit ? '°F' : '°C';
  if (unit === 'temperature' || unit === 'temperatureDifference') return degrees;
  return t(`unit.${unit}`, { degrees });
}

const numberFormats = new Map<string, Intl.NumberFormat>();

/** With `fixed`, trailing zeros stay, so that a live figure keeps its width. */
export function formatNumber(value: number, decimals = 0, fixed = false): string {
  const key = `${locale.id} ${decimals} ${fixed}`;
  let format = numberFormats.get(key);
  if (!format) {
    const digits = { minimumFractionDigits: fixed ? decimals : 0, maximumFractionDigits: decimals };
    numberFormats.set(key, (format = new Intl.NumberFormat(intlLocale(locale.id), digits)));
  }
  return format.format(round(value, decimals)).replace('-', '−');
}

/** A value in the service's unit as the operator reads it, with its symbol; a dash without a value. */
export function formatQuantity(value: number | null | undefined, unit?: Unit, decimals = 1): string {
  if (value == null) return noReading;
  const number = formatNumber(toShown(value, unit), decimals);
  return unit ? `${number}\u00a0${unitSymbol(unit)}` : number;
}

export const formatTemperature = (celsius: number | null | undefined) => formatQuantity(celsius, 'temperature');
export const formatPercent = (percent: number | null | undefined) => formatQuantity(percent, 'percent', 0);

export function formatBytes(bytes: number): string {
  const [size, unit] = bytes >= 1e9 ? [1e9, 'gigabyte'] : bytes >= 1e6 ? [1e6, 'megabyte'] : [1e3, 'kilobyte'];
  return new Intl.NumberFormat(intlLocale(locale.id), { style: 'unit', unit, maximumFractionDigits: 1 }).format(
    bytes / size,
  );
}

export function decimalSeparator(): string {
  return formatNumber(0.5, 1).charAt(1);
}
