/** The texts are split by subject, a file each. A key is defined once, whichever file it is in. */

import alarms from './alarms.json';
import common from './common.json';
import events from './events.json';
import information from './information.json';
import main from './main.json';
import programs from './programs.json';
import settings from './settings.json';
import shell from './shell.json';

export default {
  ...alarms,
  ...common,
  ...events,
  ...information,
  ...main,
  ...programs,
  ...settings,
  ...shell,
};
