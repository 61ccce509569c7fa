import Ruler from '@lucide/svelte/icons/ruler';
import ToggleRight from '@lucide/svelte/icons/toggle-right';
import { percent, temperature, type Accessor, type Field, type Section } from '~/components/form/fields';
import { t } from '~/locales/text.svelte';
import type { GeneralConfig as Config } from '~/rpc/config';
import { modeLooks } from '../common/looks';

const typeCodes = { STORAGE: ['K', 'CK', 'QXUV', 'TK', 'DC', 'SF', 'QXDA'], PROOFING: ['R', 'RC'] } as const;

/** No cabinet's probes or heaters are built for more. */
const widestRange = { min: -40, max: 50 };

type Mode = keyof typeof typeCodes;
type TypeCode = (typeof typeCodes)[Mode][number];

/** An entry of the accessible programs that is on while any entry `matches`, and takes those along when it goes. */
function listed(entry: string, matches = (other: string) => other === entry): Accessor<Config, boolean> {
  return {
    get: ({ system }) => system.accessiblePrograms?.some(matches) ?? false,
    set({ system }, on) {
      const others = system.accessiblePrograms?.filter((other) => !matches(other)) ?? [];
      system.accessiblePrograms = on ? [...others, entry] : others;
    },
  };
}

const offersMode = (mode: Mode) => listed(mode, (entry) => entry.split('_')[0] === mode);
const offersType = (mode: Mode, code: TypeCode) => listed(`${mode}_${code}`);

function typeSwitches(mode: Mode): Field<Config>[] {
  return typeCodes[mode].map((code) => ({
    kind: 'switch',
    path: offersType(mode, code),
    label: `type.${code}`,
    // The mode outlasts its last type, or this section would vanish under the finger.
    changed: (config) => void (offersMode(mode).get(config) || offersMode(mode).set(config, true)),
  }));
}

function rangeFields(mode: Mode): Field<Config>[] {
  return typeCodes[mode].flatMap((code): Field<Config>[] => {
    const key = code.toLowerCase();
    const common = {
      ...temperature,
      ...widestRange,
      args: { type: t(`type.${code}`) },
      when: offersType(mode, code).get,
    };
    const limit = (end: 0 | 1) => (config: Config) => config.system.ranges[key]?.[end] ?? 0;
    return [
      { ...common, path: `system.ranges.${key}.0`, label: 'programTypes.min', max: limit(1) },
      { ...common, path: `system.ranges.${key}.1`, label: 'programTypes.max', min: limit(0) },
    ];
  });
}

export function typeSections(): Section<Config>[] {
  const humidity = { ...percent, when: offersMode('STORAGE').get };
  return [
    {
      label: 'programTypes.modes',
      icon: ToggleRight,
      fields: [
        { kind: 'switch', path: offersMode('STORAGE'), label: 'programTypes.storage' },
        { kind: 'switch', path: offersMode('PROOFING'), label: 'programTypes.proofing' },
        { kind: 'switch', path: listed('AUTO'), label: 'programTypes.auto' },
        { kind: 'switch', path: listed('AUTO_START'), label: 'programTypes.autoStart' },
      ],
    },
    {
      label: 'programTypes.storageTypes',
      icon: modeLooks.storage.icon,
      when: offersMode('STORAGE').get,
      fields: typeSwitches('STORAGE'),
    },
    {
      label: 'programTypes.proofingTypes',
      icon: modeLooks.proofing.icon,
      when: offersMode('PROOFING').get,
      fields: typeSwitches('PROOFING'),
    },
    {
      label: 'programTypes.ranges',
      icon: Ruler,
      fields: [
        ...rangeFields('STORAGE'),
        {
          ...humidity,
          path: 'storage.Hrange.0',
          label: 'programTypes.humidityMin',
          max: ({ storage }) => storage.Hrange[1],
        },
        {
          ...humidity,
          path: 'storage.Hrange.1',
          label: 'programTypes.humidityMax',
          min: ({ storage }) => storage.Hrange[0],
        },
        ...rangeFields('PROOFING'),
      ],
    },
  ];
}
