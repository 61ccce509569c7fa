import { RpcError } from '~/rpc/client';
import { rpc } from '~/state/connection.svelte';

/** The next bake of the schedule, or null when the coming week holds none. */
export async function findNextBake(): Promise<{ slot: string; time: number; clockChange: boolean } | null> {
  try {
    const { slot, baking_time, dst_transition } = await rpc.call('FindAutoProgramCandidate');
    return { slot, time: Date.parse(baking_time) / 1000, clockChange: dst_transition };
  } catch (error) {
    if (error instanceof RpcError && error.kind === 'refused') return null;
    throw error;
  }
}
