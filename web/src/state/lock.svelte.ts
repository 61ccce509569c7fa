import { cabinet } from './cabinet.svelte';
import { dialogs } from './dialogs.svelte';
import { navigation } from './navigation.svelte';

/** The user lock: the readings stay in view, but nothing can be touched without the PIN. */
class Lock {
  #engaged = $state(false);
  /** Whether the PIN is being asked for. */
  asking = $state(false);

  get available(): boolean {
    return Boolean(cabinet.config.system.userLockPin);
  }

  get engaged(): boolean {
    return this.#engaged && this.available;
  }

  engage(): void {
    this.#engaged = this.available;
    if (!this.#engaged) return;
    dialogs.closeAll();
    navigation.reset();
  }

  release(): void {
    this.#engaged = this.asking = false;
  }
}

export const lock = new Lock();
