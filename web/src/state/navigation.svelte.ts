import type { Component } from 'svelte';

/** A page above the main view. */
export interface Page {
  /** The menu entry that it is or belongs to. */
  screen: string;
  title(): string;
  load(): Promise<{ default: Component<never> }>;
  props?: object;
}

export const slides = ['overview', 'timers', 'equipment'] as const;
export type Slide = (typeof slides)[number];

/** Where the operator is: on a slide of the main view, or on a stack of pages above it. */
class Navigation {
  stack = $state.raw<Page[]>([]);
  slide = $state<Slide>('overview');
  /** Whether the Service PIN has been given; it holds until the main view is shown again. */
  serviceAccess = $state(false);
  #mayLeave?: () => Promise<boolean>;

  get page(): Page | undefined {
    return this.stack.at(-1);
  }

  /** Opens a page above the current one, which is built anew when the operator comes back. */
  async push(page: Page): Promise<void> {
    if (await this.#leave()) this.stack = [...this.stack, page];
  }

  /** Opens a page that belongs to the current screen, such as the editor of one item of a list. */
  pushDetail<Props extends object>(title: () => string, component: Component<Props>, props: NoInfer<Props>) {
    return this.push({ screen: this.page?.screen ?? '', title, load: async () => ({ default: component }), props });
  }

  async back(): Promise<void> {
    if (await this.#leave()) this.pop();
  }

  /** Goes back without asking. */
  pop(): void {
    if (this.stack.length > 1) this.stack = this.stack.slice(0, -1);
    else this.reset(this.slide);
  }

  /** Makes a page the only one above the main view. */
  async replaceAll(page: Page): Promise<void> {
    if (await this.#leave()) this.stack = [page];
  }

  async home(slide?: Slide): Promise<void> {
    if (await this.#leave()) this.reset(slide);
  }

  /** Shows the main view without asking. */
  reset(slide: Slide = 'overview'): void {
    this.stack = [];
    this.slide = slide;
    this.serviceAccess = false;
  }

  nextSlide(): void {
    this.slide = slides[slides.indexOf(this.slide) + 1] ?? 'overview';
  }

  /** Has `mayLeave` asked before the operator leaves the calling component's page. */
  guard(mayLeave: () => Promise<boolean>): void {
    $effect(() => {
      this.#mayLeave = mayLeave;
      return () => {
        if (this.#mayLeave === mayLeave) this.#mayLeave = undefined;
      };
    });
  }

  async #leave(): Promise<boolean> {
    return (await this.#mayLeave?.()) ?? true;
  }
}

export const navigation = new Navigation();
