import type { Prompt } from '~/rpc/status';
import { rpc } from './connection.svelte';

const emergencyStop = 'prompts.emergency_stop';
const saveFailed = 'prompts.save_failed';
/** These have no answer: the service withdraws them when the fault is gone. */
const standing = [emergencyStop, saveFailed];
/** These wait for the operator without barring the rest of the panel: the cabinet is fine meanwhile. */
const besideThePanel = ['prompts.click_to_continue'];

/** What the service names when it cannot save it, such as `settings` or `setpoints`. */
export type Content = string;

/** What waits to be written, and why: `full`, `readOnly` or anything else for a card that does not answer. */
export interface Unsaved {
  contents: Content[];
  cause: string;
}

/** What the prompt that a save has failed names. */
export function unsavedIn({ args = [] }: Prompt): Unsaved {
  const [contents, cause] = args;
  return { contents: Array.isArray(contents) ? contents.map(String) : [], cause: String(cause ?? '') };
}

/** The service's open questions, newest first. The first answer from any browser settles one. */
class Prompts {
  #pending = $state.raw<Prompt[]>([]);
  /** A standing prompt can be put aside, or a faulty contact or a full card would bar the pages that show it. */
  #putAside = $state.raw<string[]>([]);

  get emergencyStop(): Prompt | undefined {
    return this.#pending.find((prompt) => prompt.id === emergencyStop);
  }

  get saveFailed(): Prompt | undefined {
    return this.#pending.find((prompt) => prompt.id === saveFailed);
  }

  /** While something could not be written. */
  get unsaved(): Unsaved | undefined {
    return this.saveFailed && unsavedIn(this.saveFailed);
  }

  /** Why the content is not written yet, if it is not. */
  notWritten(content: Content): Unsaved | undefined {
    const unsaved = this.unsaved;
    return unsaved?.contents.includes(content) ? unsaved : undefined;
  }

  /** The one to show now, above everything else. */
  get current(): Prompt | undefined {
    const first = standing.map((id) =>
      this.#pending.find((prompt) => prompt.id === id && !this.#putAside.includes(id)),
    );
    return (
      first.find(Boolean) ??
      this.#pending.find((prompt) => !standing.includes(prompt.id) && !besideThePanel.includes(prompt.id))
    );
  }

  /** The one to show beside the pages, which stay usable. */
  get beside(): Prompt | undefined {
    return this.#pending.find((prompt) => besideThePanel.includes(prompt.id));
  }

  /** Shows a standing prompt again. */
  bringBack({ id }: Prompt): void {
    this.#putAside = this.#putAside.filter((other) => other !== id);
  }

  take(pending: Prompt[]): void {
    this.#pending = pending;
    this.#putAside = this.#putAside.filter((id) => pending.some((prompt) => prompt.id === id));
  }

  answer({ group, id }: Prompt, choice: number): void {
    if (standing.includes(id)) this.#putAside = [...this.#putAside, id];
    else rpc.notify('UIPromptResult', { group, id, result: choice });
  }
}

export const prompts = new Prompts();
