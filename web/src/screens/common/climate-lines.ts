import type { Line } from '~/components/chart/plot';
import { t } from '~/locales/text.svelte';
import { isFitted } from '~/state/equipment';
import { Column } from '~/state/logs.svelte';

/** A line of a chart and the column of the minute log that it shows. */
export interface LogLine extends Omit<Line, 'values'> {
  label: string;
  column: number;
}

/** How temperature and humidity look on every chart. */
export function climateLines(): LogLine[] {
  const temperature = { colour: 'text', unit: 'temperature' } as const;
  const humidity = { colour: 'humidity', unit: 'percent' } as const;
  const lines: LogLine[] = [
    { ...temperature, label: t('reading.temperature'), column: Column.temperature },
    { ...temperature, label: t('reading.setTemperature'), column: Column.setTemperature, style: 'dashed' },
    { ...humidity, label: t('reading.humidity'), column: Column.humidity },
    { ...humidity, label: t('reading.setHumidity'), column: Column.setHumidity, style: 'dashed' },
  ];
  return lines.filter((line) => line.unit === 'temperature' || isFitted('HYGROMETER'));
}
