import { untrack } from 'svelte';
import { locale } from '~/locales/text.svelte';
import type { InitData, RestartNotice } from '~/rpc/status';
import { alarms } from './alarms.svelte';
import { cabinet, loadSection } from './cabinet.svelte';
import { clock } from './clock.svelte';
import { connection, follow, isKiosk, rpc } from './connection.svelte';
import { valueSources } from './equipment';
import { live } from './live.svelte';
import { lock } from './lock.svelte';
import { preferences } from './preferences.svelte';
import { programs } from './programs.svelte';
import { prompts } from './prompts.svelte';
import { timers } from './timers.svelte';

/** Shorter breaks pass with no more than dashes in place of the readings. */
const lostAfterMs = 10_000;
const staleAfterHiddenMs = 60_000;
/** A restart that overruns its estimate by this much is treated as any other lost connection. */
const restartGraceMs = 60_000;
const reloadRetryMs = 1000;

/** Tells the kiosk shell, which frames this page on the panel and reloads it when it falls silent. */
export function tellKioskShell(message: 'morva:alive' | 'morva:ready'): void {
  if (window.parent !== window) window.parent.postMessage(message, '*');
}

/** This page's standing with the service: it introduces itself, takes the pushes and notices when it is cut off. */
class Session {
  lost = $state(false);
  restart = $state.raw<RestartNotice>();
  #hiddenAt?: number;

  /** Connects and stays connected for the life of the calling component. */
  run(onNewAlarm: () => void): void {
    this.#takePushes(onNewAlarm);
    live.follow();
    follow('TimerStream', () => [], { item: (change) => timers.update(change) });

    const fahrenheit = $derived(locale.fahrenheit);
    $effect(() => {
      void fahrenheit;
      if (connection.online) untrack(() => this.#introduce());
    });

    $effect(() => {
      if (connection.online) {
        this.lost = false;
        this.restart = undefined;
        return tellKioskShell('morva:alive');
      }
      const timer = setTimeout(() => (this.lost = true), lostAfterMs);
      return () => clearTimeout(timer);
    });

    $effect(() => {
      if (!this.restart) return;
      const timer = setTimeout(() => (this.restart = undefined), this.restart.estimatedMs + restartGraceMs);
      return () => clearTimeout(timer);
    });

    $effect(() => {
      // A panel without a dimmable backlight refuses, and there is nothing the operator could do about it.
      if (isKiosk && connection.online) rpc.call('SetBrightness', preferences.brightness).catch(() => {});
    });

    rpc.wake();
  }

  visibilityChanged(): void {
    // Wall time, because the monotonic clock stands still while a phone sleeps.
    if (document.hidden) {
      this.#hiddenAt = Date.now();
      return;
    }
    const hiddenMs = Date.now() - (this.#hiddenAt ?? Date.now());
    rpc.wake();
    if (connection.online && hiddenMs > staleAfterHiddenMs) this.#introduce();
  }

  #introduce(): void {
    // Only a lost connection fails this, and the next one starts with it again.
    rpc.call('Init', { farenheight: locale.fahrenheit, locale: locale.id }).catch(() => {});
  }

  #takePushes(onNewAlarm: () => void): void {
    rpc.on('InitData', (data) => this.#takeInitData(data));
    rpc.on('Heartbeat', () => tellKioskShell('morva:alive'));
    rpc.on('ServerTime', (unixMs) => clock.synchronise(unixMs));
    rpc.on('Restarting', (notice) => (this.restart = notice));
    rpc.on('UIPrompt', (pending) => prompts.take(pending ?? []));
    rpc.on('ActiveAlarms', (listed) => alarms.take(listed ?? []) && cabinet.known && onNewAlarm());
    rpc.on('Equipment', (ids) => {
      cabinet.equipment = ids ?? [];
      this.#learnWiring();
    });
    rpc.on('Programs', (lists) => (programs.lists = lists));
    rpc.on('ProgramChanged', ({ type, slot }) => programs.changed(type, slot));
    rpc.on('StorageProgramSelected', (slot) => cabinet.takeSelection('storage', slot));
    rpc.on('ProofingProgramSelected', (slot) => cabinet.takeSelection('proofing', slot));
    rpc.on('Timers', (all) => (timers.all = all ?? []));
    rpc.on('GPTimerConfigsChanged', (configs) => cabinet.takeGPTimers(configs));
  }

  #takeInitData(data: InitData): void {
    const runningCode = cabinet.known ? cabinet.service.clientCodeSha256 : undefined;
    if (runningCode && runningCode !== data.state.clientCodeSha256 && !preferences.devMode) void reloadPage();

    cabinet.take(data);
    this.#learnWiring();
    programs.lists = data.programs;
    clock.synchronise(data.state.serverTime);
    alarms.markSeen(data.state.lastAlarmTimestamp ?? 0);
    lock.engage();
  }

  /** Which module each value comes from, so that a silent module's values are not shown as known. */
  #learnWiring(): void {
    loadSection('equipment')
      .then(({ mappings }) => live.takeSources(valueSources(mappings ?? [])))
      // A lost connection fails this, and the next one starts with it again.
      .catch(() => {});
  }
}

/** Waits until the page can be had: a kiosk that reloads too early is left on the browser's error page. */
async function reloadPage(): Promise<void> {
  const response = await fetch(location.href, { cache: 'no-store' }).catch(() => undefined);
  if (response?.ok) location.reload();
  else setTimeout(reloadPage, reloadRetryMs);
}

export const session = new Session();
