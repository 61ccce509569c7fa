import { describeFailure } from './failures';

type Tone = 'info' | 'success' | 'failure';

const shownMs: Record<Tone, number> = { info: 2500, success: 2500, failure: 9000 };

/** The one short message at the foot of the screen. */
class Toast {
  current = $state.raw<{ text: string; tone: Tone }>();
  #timer?: ReturnType<typeof setTimeout>;

  show(text: string, tone: Tone = 'info'): void {
    this.current = { text, tone };
    clearTimeout(this.#timer);
    this.#timer = setTimeout(() => (this.current = undefined), shownMs[tone]);
  }
}

export const toast = new Toast();

/** Awaits something the operator asked for and tells them how it went. Answers whether it succeeded. */
export async function attempt(action: Promise<unknown>, successText?: string): Promise<boolean> {
  try {
    await action;
    if (successText) toast.show(successText, 'success');
    return true;
  } catch (error) {
    toast.show(describeFailure(error), 'failure');
    return false;
  }
}
