import { t, type TextKey } from '~/locales/text.svelte';
import { RpcError } from '~/rpc/client';
import { programs } from './programs.svelte';

/** The service's reasons, and the words for each. Named groups become the text's arguments. */
const refusals: [reason: RegExp, text: TextKey][] = [
  [/^timeout$/, 'failure.timeout'],
  [/only be done from the unit's screen/, 'failure.onlyOnUnit'],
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
