import Activity from '@lucide/svelte/icons/activity';
import BellOff from '@lucide/svelte/icons/bell-off';
import BellRing from '@lucide/svelte/icons/bell-ring';
import CalendarClock from '@lucide/svelte/icons/calendar-clock';
import CalendarDays from '@lucide/svelte/icons/calendar-days';
import ChartLine from '@lucide/svelte/icons/chart-line';
import Clock from '@lucide/svelte/icons/clock';
import Languages from '@lucide/svelte/icons/languages';
import Monitor from '@lucide/svelte/icons/monitor';
import ScrollText from '@lucide/svelte/icons/scroll-text';
import Timer from '@lucide/svelte/icons/timer';
import TriangleAlert from '@lucide/svelte/icons/triangle-alert';
import Zap from '@lucide/svelte/icons/zap';
import type { Icon } from '~/components/kit';
import type { TextKey } from '~/locales/text.svelte';
import { cabinet } from '~/state/cabinet.svelte';
import { isFitted } from '~/state/equipment';
import type { Page } from '~/state/navigation.svelte';
import { defrostIcon, modeLooks } from '../common/looks';
import type { GroupId } from './groups';
import { technicianEntries } from './technician-entries';

/** A screen is named by its title's key, `screen.<id>`; `screen.<id>.hint` says what it is for. */
export type ScreenId = { [Key in TextKey]: Key extends `screen.${infer Id}.hint` ? Id : never }[TextKey];

export interface MenuEntry extends Pick<Page, 'load' | 'props'> {
  id: ScreenId;
  group: GroupId;
  icon: Icon;
  when?(): boolean;
  /** In place of `screen.<id>.hint`, where what the screen holds depends on the cabinet. */
  hint?(): string;
}

const programList = () => import('../programs/ProgramList.svelte');

/** Every screen of the menu, in the order shown. */
export const entries: MenuEntry[] = [
  {
    id: 'schedule',
    group: 'programs',
    icon: CalendarDays,
    when: () => cabinet.offers('AUTO'),
    load: () => import('../schedule/Schedule.svelte'),
  },
  {
    id: 'autoPrograms',
    group: 'programs',
    icon: modeLooks.auto.icon,
    when: () => cabinet.offers('AUTO'),
    load: programList,
    props: { kind: 'auto' },
  },
  {
    id: 'autoStart',
    group: 'programs',
    icon: CalendarClock,
    when: () => cabinet.offers('AUTO_START'),
    load: () => import('../auto-start/AutoStart.svelte'),
  },
  {
    id: 'storagePrograms',
    group: 'programs',
    icon: modeLooks.storage.icon,
    when: () => cabinet.offers('STORAGE'),
    load: programList,
    props: { kind: 'storage' },
  },
  {
    id: 'proofingPrograms',
    group: 'programs',
    icon: modeLooks.proofing.icon,
    when: () => cabinet.offers('PROOFING'),
    load: programList,
    props: { kind: 'proofing' },
  },
  {
    id: 'defrostProgram',
    group: 'programs',
    icon: defrostIcon,
    when: () => cabinet.offersDefrostProgram,
    load: () => import('../programs/DefrostEditor.svelte'),
  },

  { id: 'language', group: 'settings', icon: Languages, load: () => import('../language/Language.svelte') },
  { id: 'dateTime', group: 'settings', icon: Clock, load: () => import('../date-time/DateTime.svelte') },
  { id: 'display', group: 'settings', icon: Monitor, load: () => import('../display/Display.svelte') },
  { id: 'alarmFilter', group: 'settings', icon: BellOff, load: () => import('../alarm-filter/AlarmFilter.svelte') },
  {
    id: 'alarmSettings',
    group: 'settings',
    icon: BellRing,
    load: () => import('../alarm-settings/AlarmSettings.svelte'),
  },
  { id: 'timerSettings', group: 'settings', icon: Timer, load: () => import('../timer-settings/TimerSettings.svelte') },

  { id: 'alarms', group: 'information', icon: TriangleAlert, load: () => import('../alarms/Alarms.svelte') },
  { id: 'logs', group: 'information', icon: ScrollText, load: () => import('../logs/Logs.svelte') },
  { id: 'graphs', group: 'information', icon: ChartLine, load: () => import('../graphs/Graphs.svelte') },
  {
    id: 'steamPot',
    group: 'information',
    icon: Zap,
    when: () => isFitted('CURRENT_MEASUREMENT_COIL'),
    load: () => import('../steam-pot/SteamPot.svelte'),
  },
  {
    id: 'inputsOutputs',
    group: 'information',
    icon: Activity,
    load: () => import('../inputs-outputs/InputsOutputs.svelte'),
  },
  ...technicianEntries,
];
