import { untrack } from 'svelte';
import { cabinet } from './cabinet.svelte';
import { connection, isKiosk, rpc } from './connection.svelte';
import { dialogs } from './dialogs.svelte';
import { IdleTimers } from './idle-timers';
import { lock } from './lock.svelte';
import { navigation } from './navigation.svelte';
import { preferences } from './preferences.svelte';

const defaultSlideSeconds = 10;

/** What the interface does when nobody uses it: return to the main view, show its slides, lock. */
class Idle {
  #isIdle = $state(false);
  #suspensions = $state(0);
  readonly #timers = new IdleTimers({
    idle: () => this.#begin(),
    lock: () => {
      this.#begin();
      lock.engage();
    },
  });

  /** Runs the timers and the show mode for the life of the calling component. */
  supervise(isInterrupted: () => boolean): void {
    $effect(() => {
      const ignored = this.#suspensions > 0 || (!isKiosk && preferences.ignoreIdle);
      this.#timers.configure(ignored ? undefined : cabinet.config.system);
      return () => this.#timers.configure(undefined);
    });

    // The service forgets it with the connection.
    $effect(() => {
      if (isKiosk && this.#isIdle && connection.online) rpc.notify('StartUserIdle');
    });

    $effect(() => {
      const { showMode, showModeInterval } = cabinet.config.general;
      if (!this.#isIdle || !showMode || isInterrupted()) return;
      const timer = setInterval(() => navigation.nextSlide(), (showModeInterval || defaultSlideSeconds) * 1000);
      return () => clearInterval(timer);
    });
  }

  /** Holds off both timers while `active` holds and the calling component lives: a full-screen view, long work. */
  suspendWhile(active: () => boolean): void {
    $effect(() => {
      if (!active()) return;
      untrack(() => this.#suspensions++);
      return () => queueMicrotask(() => this.#suspensions--);
    });
  }

  input(): void {
    this.#timers.restart();
    if (!this.#isIdle) return;
    this.#isIdle = false;
    if (isKiosk) rpc.notify('EndUserIdle');
  }

  #begin(): void {
    dialogs.closeAll();
    lock.asking = false;
    navigation.reset();
    this.#isIdle = true;
  }
}

export const idle = new Idle();
