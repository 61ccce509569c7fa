import { t, type TextKey } from '~/locales/text.svelte';
import { RpcError } from '~/rpc/client';
import { programs } from './programs.svelte';

/** The service's reasons, and the words for each. Named groups become the text's arguments. */
const refusals: [reason: RegExp, text: TextKey][] = [
  [/^timeout$/, 'failure.timeout'],
  [/from the unit's screen or the remote service/, 'failure.onlyOnUnit'],
  [/used in "(selected \w+|active auto) program"/, 'failure.programRunning'],
  [/used in "auto schedule"/, 'failure.programScheduled'],
  [/auto controller is not initialized|no auto phase/, 'failure.noPhase'],
  [/no proofing program active/, 'failure.steamPotAsleep'],
  [/defrost is not enabled/, 'failure.defrostDisabled'],
  [/defrost is already running/, 'failure.defrostRunning'],
  [/defrost while the room is overheating/, 'failure.defrostOverheating'],
  [/defrost while a blast cycle/, 'failure.defrostDuringFreeze'],
  [/cannot start shock-freezer cycle/, 'failure.freezeDuringDefrost'],
  [/cannot (stop|adjust) shock-freezer cycle/, 'failure.noFreezeCycle'],
  [/^unknown command/, 'failure.wrongMode'],
  [/no default Quodra device/, 'failure.noBeeper'],

  [/only be started on the unit's screen/, 'failure.onlyOnScreen'],
  [/^a guest link can't/, 'failure.guest'],
  [/^wrong Service PIN/, 'pin.wrong'],
  [/^too many wrong Service PINs/, 'pin.wait'],
  [/^this browser is connected through the web interface/, 'failure.firewallOwnAccess'],
  [/^(?<reason>ip6?tables.*)/s, 'failure.firewallRules'],
  [/^run the network test again/, 'failure.certificateUnknown'],
  [/^no active connection found for eth0/, 'failure.noCable'],
  [/^invalid mask/, 'wired.badMask'],
  [/^invalid (address|gateway|name server) /, 'wired.badAddress'],
  [/^(?<reason>(nmcli|networkctl|writing network config|network configuration) .*)/s, 'failure.networkApply'],
  [/^wifi_unavailable/, 'wifi.unavailable.text'],
  [/^wifi_password_length/, 'failure.wifiPasswordLength'],
  [/^wifi_not_found/, 'failure.wifiNotFound'],
  [/^wifi_timeout/, 'failure.wifiTimeout'],
  [/^wifi_rejected/, 'failure.wifiRejected'],
  [/^wifi_wrong_password/, 'failure.wifiPassword'],
  [/^no mobile network interface|^the modem is not running/, 'failure.noModem'],
  [/^a restart is already in progress/, 'modem.restarting'],
  [/^the access point didn't start/, 'failure.phoneAccess'],

  [/can only be set in OFF mode/, 'failure.needsStandby'],
  [/^invalid Quodra device/, 'failure.noModule'],
  [
    /is not a morva backup|^backup (has|unpacks to) more than|^(invalid path|non-regular file) in backup/,
    'failure.notABackup',
  ],
  [/^too many backup jobs are waiting/, 'failure.backupBusy'],
  [/^the stored database could not be loaded/, 'failure.restoreDatabase'],
  [/^the service is (shutting down|stopping)/, 'failure.offline'],
  [/backup (job )?not found/, 'failure.backupGone'],
  [/^invalid backup path/, 'failure.driveGone'],
  [/no space left on device/i, 'failure.diskFull'],
  [/read-only file system/i, 'failure.driveReadOnly'],
  [/^An update is already being installed/, 'failure.updateBusy'],
  [/in a Docker container/, 'failure.updateContainer'],
  [/^Update (is not signed|signature verification failed)/, 'failure.updateSignature'],
  [/^The new version (does not start|reports)/, 'failure.updateStart'],
  [/not found in update manifest/, 'failure.updateGone'],
  [/update checksum mismatch|entry has no checksum|update package (too large|exceeds)/, 'failure.updateDamaged'],
  [/update manifest/, 'failure.updateServer'],
  [/update download (failed|stalled)/, 'failure.updateDownload'],
];

/** A failure in plain words that say what to do. */
export function describeFailure(error: unknown): string {
  if (error instanceof Complaint) return error.message;
  if (!(error instanceof RpcError)) return t('failure.unexpected', { reason: String(error) });
  if (error.kind !== 'refused') return t(`failure.${error.kind}`);

  const user = /used in "auto\/(.+)"/.exec(error.message)?.[1];
  if (user) return t('failure.programUsedBy', { name: programs.name('auto', user) });

  for (const [reason, text] of refusals) {
    const match = reason.exec(error.message);
    if (match) return t(text, match.groups);
  }
  return t('failure.refused', { reason: error.message });
}

/** A failure whose message is meant for the operator. */
export class Complaint extends Error {}
