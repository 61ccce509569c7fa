import type { HTMLButtonAttributes } from 'svelte/elements';
import { t } from '~/locales/text.svelte';
import { toast } from '~/state/toast.svelte';

const isActivation = (event: KeyboardEvent) => (event.key === ' ' || event.key === 'Enter') && !event.repeat;

/** Press-and-hold for the calling component's button, so that a passing sleeve starts or stops nothing. */
export function pressAndHold(delayMs: () => number, action: () => unknown) {
  let timer = $state<ReturnType<typeof setTimeout>>();
  /** The action may switch the delay off before the press that it ended has become a click. */
  let timed = false;

  function cancel() {
    clearTimeout(timer);
    timer = undefined;
  }

  function press() {
    cancel();
    timed = delayMs() > 0;
    if (!timed) return;
    timer = setTimeout(() => {
      cancel();
      action();
    }, delayMs());
  }

  function release() {
    if (timer !== undefined) toast.show(t('hold.hint'));
    cancel();
  }

  $effect(() => cancel);

  return {
    get held() {
      return timer !== undefined;
    },
    handlers: {
      onpointerdown: (event) => event.button === 0 && !event.currentTarget.disabled && press(),
      onpointerup: release,
      onpointerleave: cancel,
      onpointercancel: cancel,
      onkeydown: (event) => isActivation(event) && press(),
      onkeyup: (event) => isActivation(event) && release(),
      onblur: cancel,
      oncontextmenu: (event) => event.preventDefault(),
    } satisfies HTMLButtonAttributes,
    /** For the button's click event: with the delay switched off, a tap is enough. */
    click: () => !timed && delayMs() <= 0 && action(),
  };
}
