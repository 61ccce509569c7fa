import { t } from '~/locales/text.svelte';
import type { NetworkInterface, TestStep } from '~/rpc/network';
import { rpc } from '~/state/connection.svelte';
import { describeFailure } from '~/state/failures';
import { toast } from '~/state/toast.svelte';

/** A network test while it runs. The service stores the result of one that completes. */
export class TestRun {
  /** Empty unless a test runs or has just completed. */
  steps = $state.raw<TestStep[]>([]);
  #cancel = $state.raw<() => void>();

  constructor(private readonly completed: () => void) {}

  get running(): boolean {
    return this.#cancel !== undefined;
  }

  start(name: NetworkInterface, extended: boolean): void {
    this.stop();
    let ended = false;
    const cancel = rpc.stream('StreamNetworkTest', [name, extended], {
      item: (changed) => this.#take(changed),
      ended: (error) => {
        ended = true;
        this.#cancel = undefined;
        if (!error && this.steps.every(({ status }) => status !== 'pending' && status !== 'running'))
          return this.completed();
        this.steps = [];
        toast.show(error ? describeFailure(error) : t('nettest.interrupted'), 'failure');
      },
    });
    if (!ended) this.#cancel = cancel;
  }

  stop(): void {
    this.#cancel?.();
    this.#cancel = undefined;
    this.steps = [];
  }

  #take(changed: TestStep[]): void {
    this.steps = this.steps.length
      ? this.steps.map((step) => changed.find(({ id }) => id === step.id) ?? step)
      : changed;
  }
}
