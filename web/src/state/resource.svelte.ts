import { connection } from './connection.svelte';

/** Something read from the service for the life of a component. */
export interface Resource<T> {
  /** The latest answer; it stays while a newer one is under way. */
  readonly value: T | undefined;
  readonly error: unknown;
  reload(): void;
}

/** A resource that is read again `seconds` after each answer, for what the service does not push. */
export function polled<T>(seconds: number, load: () => Promise<T>): Resource<T> {
  const latest = resource(load);
  $effect(() => {
    if (latest.value === undefined && !latest.error) return;
    const timer = setInterval(() => latest.reload(), seconds * 1000);
    return () => clearInterval(timer);
  });
  return latest;
}

/** Runs `load` now, after every reconnection, and whenever the state changes that it reads before its first await. */
export function resource<T>(load: () => Promise<T> | T): Resource<T> {
  let value = $state.raw<T>();
  let error = $state.raw<unknown>();
  let reloads = $state(0);

  $effect(() => {
    void reloads;
    if (!connection.online) return;
    let superseded = false;
    (async () => load())().then(
      (answer) => superseded || ([value, error] = [answer, undefined]),
      (failure) => superseded || ([value, error] = [undefined, failure]),
    );
    return () => (superseded = true);
  });

  return {
    get value() {
      return value;
    },
    get error() {
      return error;
    },
    reload() {
      error = undefined;
      reloads++;
    },
  };
}
