import type { Prompt } from '~/rpc/status';
import { rpc } from './connection.svelte';

const emergencyStop = 'prompts.emergency_stop';

/** The service's open questions, newest first. The first answer from any browser settles one. */
class Prompts {
  #pending = $state.raw<Prompt[]>([]);
  /** The emergency stop has no answer. It can be put aside, or a faulty contact would bar the pages that show it. */
  emergencyStopPutAside = $state(false);

  get emergencyStop(): Prompt | undefined {
    return this.#pending.find((prompt) => prompt.id === emergencyStop);
  }

  /** The one to show now. */
  get current(): Prompt | undefined {
    const first = this.emergencyStopPutAside ? undefined : this.emergencyStop;
    return first ?? this.#pending.find((prompt) => prompt.id !== emergencyStop);
  }

  take(pending: Prompt[]): void {
    this.#pending = pending;
    if (!this.emergencyStop) this.emergencyStopPutAside = false;
  }

  answer({ group, id }: Prompt, choice: number): void {
    if (id === emergencyStop) this.emergencyStopPutAside = true;
    else rpc.notify('UIPromptResult', { group, id, result: choice });
  }
}

export const prompts = new Prompts();
