import { formatNumber, noReading } from '~/format/units';
import { t } from '~/locales/text.svelte';

/** The levels in dBm from which a signal is good, and from which it is fair. */
const thresholds = { wlan0: [-67, -75], lte: [-85, -97] } as const;

type Radio = keyof typeof thresholds;

export function signalQuality(radio: Radio, dbm: number): 'good' | 'fair' | 'weak' {
  const [good, fair] = thresholds[radio];
  return dbm >= good ? 'good' : dbm >= fair ? 'fair' : 'weak';
}

/** 0 stands for no reading. */
export function describeSignal(radio: Radio, dbm: number): string {
  return dbm ? t(`network.signal.${signalQuality(radio, dbm)}`, { dbm: formatNumber(dbm) }) : noReading;
}
