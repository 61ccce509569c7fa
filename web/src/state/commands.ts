import { rpc } from './connection.svelte';
import { attempt } from './toast.svelte';

/** Sends a command to the control engine; a refusal is shown to the operator. */
export function run(command: string, successText?: string): Promise<boolean> {
  return attempt(rpc.call('Run', command), successText);
}
