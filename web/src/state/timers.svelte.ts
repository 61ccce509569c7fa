import { minute } from '~/format/zone';
import { t } from '~/locales/text.svelte';
import { GPTimerAction, type GPTimerConfig } from '~/rpc/config';
import type { Timer, TimerChange } from '~/rpc/status';
import { cabinet } from './cabinet.svelte';
import { clock } from './clock.svelte';
import { rpc } from './connection.svelte';

const maxTimers = 12;

/** The countdown timers: the baker's own first, then the general-purpose ones that switch something. */
class Timers {
  all = $state.raw<Timer[]>([]);

  readonly shown = $derived(this.all.filter((timer) => this.configOf(timer)?.action !== GPTimerAction.none));

  /** The running timer that ends first. */
  readonly next = $derived(
    this.shown
      .filter((timer) => timer.state === 'running')
      .sort((a, b) => this.secondsLeft(a) - this.secondsLeft(b))
      .at(0),
  );

  /** Whether a running timer holds off the cooling because someone works in the room. */
  get workMode(): boolean {
    return this.all.some(
      (timer) => timer.state === 'running' && this.configOf(timer)?.action === GPTimerAction.workMode,
    );
  }

  get isFixed(): boolean {
    return cabinet.config.system.fixedTimersEnabled;
  }

  get canAdd(): boolean {
    return !this.isFixed && this.all.length < maxTimers;
  }

  configOf(timer: Timer): GPTimerConfig | undefined {
    return timer.isGP ? cabinet.config.gpTimers[timer.gpIndex] : undefined;
  }

  name(timer: Timer): string {
    return this.configOf(timer)?.name ?? t('timers.name', { number: this.all.indexOf(timer) + 1 });
  }

  secondsLeft(timer: Timer): number {
    if (timer.state === 'completed') return 0;
    const elapsed = timer.state === 'running' && timer.startedAt ? clock.now - timer.startedAt : (timer.value ?? 0);
    return Math.max(0, timer.duration * minute - Math.max(0, elapsed));
  }

  update(change: Partial<Timer> & Pick<TimerChange, 'id'>): void {
    this.all = this.all.map((timer) => (timer.id === change.id ? { ...timer, ...change } : timer));
  }

  /** The service tells only the other browsers of a new duration. */
  async setDuration(id: number, minutes: number): Promise<void> {
    await rpc.call('TimerSet', id, minutes);
    this.update({ id, duration: minutes });
  }
}

export const timers = new Timers();
