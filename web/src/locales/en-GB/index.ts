/** The texts are split by subject, a file each. A key is defined once, whichever file it is in. */

import alarms from './alarms.json';
import common from './common.json';
import configuration from './configuration.json';
import events from './events.json';
import information from './information.json';
import main from './main.json';
import networkTest from './network-test.json';
import network from './network.json';
import programs from './programs.json';
import service from './service.json';
import settings from './settings.json';
import shell from './shell.json';

export default {
  ...alarms,
  ...common,
  ...configuration,
  ...events,
  ...information,
  ...main,
  ...network,
  ...networkTest,
  ...programs,
  ...service,
  ...settings,
  ...shell,
};
