import Archive from '@lucide/svelte/icons/archive';
import ArchiveRestore from '@lucide/svelte/icons/archive-restore';
import Building from '@lucide/svelte/icons/building-2';
import Cable from '@lucide/svelte/icons/cable';
import CircleArrowUp from '@lucide/svelte/icons/circle-arrow-up';
import Cpu from '@lucide/svelte/icons/cpu';
import Flag from '@lucide/svelte/icons/flag';
import Gauge from '@lucide/svelte/icons/gauge';
import ListChecks from '@lucide/svelte/icons/list-checks';
import Network from '@lucide/svelte/icons/network';
import Newspaper from '@lucide/svelte/icons/newspaper';
import Pointer from '@lucide/svelte/icons/pointer';
import Power from '@lucide/svelte/icons/power';
import Shield from '@lucide/svelte/icons/shield';
import Smartphone from '@lucide/svelte/icons/smartphone';
import SquareTerminal from '@lucide/svelte/icons/square-terminal';
import Stethoscope from '@lucide/svelte/icons/stethoscope';
import Tag from '@lucide/svelte/icons/tag';
import Timer from '@lucide/svelte/icons/timer';
import { t } from '~/locales/text.svelte';
import { cabinet } from '~/state/cabinet.svelte';
import { isKiosk } from '~/state/connection.svelte';
import { preferences } from '~/state/preferences.svelte';
import type { MenuEntry } from './entries';

/** The screens for connecting, commissioning and servicing a cabinet, in the order shown. */
export const technicianEntries: MenuEntry[] = [
  { id: 'network', group: 'settings', icon: Network, load: () => import('../network/Network.svelte') },
  { id: 'networkTest', group: 'settings', icon: Stethoscope, load: () => import('../network-test/NetworkTest.svelte') },
  {
    id: 'phoneAccess',
    group: 'settings',
    icon: Smartphone,
    when: () => isKiosk,
    load: () => import('../phone-access/PhoneAccess.svelte'),
  },

  { id: 'general', group: 'configuration', icon: Tag, load: () => import('../general/General.svelte') },
  {
    id: 'programTypes',
    group: 'configuration',
    icon: ListChecks,
    load: () => import('../program-types/ProgramTypes.svelte'),
  },
  { id: 'ioBus', group: 'configuration', icon: Cpu, load: () => import('../io-bus/IoBus.svelte') },
  { id: 'wiring', group: 'configuration', icon: Cable, load: () => import('../wiring/Wiring.svelte') },
  { id: 'modbus', group: 'configuration', icon: Building, load: () => import('../modbus-slave/ModbusSlave.svelte') },
  { id: 'firewall', group: 'configuration', icon: Shield, load: () => import('../firewall/Firewall.svelte') },
  { id: 'gpTimers', group: 'configuration', icon: Timer, load: () => import('../gp-timers/GPTimers.svelte') },
  {
    id: 'firstSetup',
    group: 'configuration',
    icon: Flag,
    when: () => preferences.devMode,
    load: () => import('../first-setup/FirstSetup.svelte'),
  },

  {
    id: 'manualOutputs',
    group: 'debugging',
    icon: Pointer,
    load: () => import('../manual-outputs/ManualOutputs.svelte'),
  },
  { id: 'debugLog', group: 'debugging', icon: SquareTerminal, load: () => import('../debug-log/DebugLog.svelte') },

  { id: 'update', group: 'service', icon: CircleArrowUp, load: () => import('../update/Update.svelte') },
  { id: 'releaseNotes', group: 'service', icon: Newspaper, load: () => import('../release-notes/ReleaseNotes.svelte') },
  { id: 'backup', group: 'service', icon: Archive, load: () => import('../backup/Backup.svelte') },
  { id: 'restore', group: 'service', icon: ArchiveRestore, load: () => import('../restore/Restore.svelte') },
  {
    id: 'counters',
    group: 'service',
    icon: Gauge,
    // Only what the cabinet has: the counters of a lamp that is not fitted are not there to read.
    hint: () => {
      const steamPot = cabinet.isWired('STEAM_RODS_IN_STEAM_POT');
      if (cabinet.isWired('UV_LIGHT')) return t(steamPot ? 'screen.counters.hint' : 'counters.hint.uv');
      return t('counters.hint.steamPot');
    },
    load: () => import('../counters/Counters.svelte'),
  },
  { id: 'reboot', group: 'service', icon: Power, load: () => import('../reboot/Reboot.svelte') },
];
