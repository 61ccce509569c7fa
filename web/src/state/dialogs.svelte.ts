import type { Component } from 'svelte';

/** Every dialog gets this; closing without an answer means that it was cancelled. */
export interface DialogProps<Answer = void> {
  close(answer?: Answer): void;
}

type AnswerOf<Props> = Props extends { close(answer?: infer Answer): void } ? Answer : never;

interface OpenDialog extends DialogProps<unknown> {
  component: Component<DialogProps<unknown>>;
  props: object;
}

/** The open dialogs, the topmost last. */
class Dialogs {
  stack = $state.raw<OpenDialog[]>([]);

  open<Props extends DialogProps<never>>(
    component: Component<Props>,
    props: NoInfer<Omit<Props, 'close'>>,
  ): Promise<AnswerOf<Props> | undefined> {
    return new Promise((resolve) => {
      const dialog = {
        component,
        props,
        close: (answer?: AnswerOf<Props>) => {
          this.stack = this.stack.filter((other) => other !== dialog);
          resolve(answer);
        },
      } as unknown as OpenDialog;
      this.stack = [...this.stack, dialog];
    });
  }

  isOpen(component: unknown): boolean {
    return this.stack.some((dialog) => dialog.component === component);
  }

  closeAll(): void {
    for (const dialog of this.stack) dialog.close();
  }
}

export const dialogs = new Dialogs();
