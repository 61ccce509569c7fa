import BookOpen from '@lucide/svelte/icons/book-open';
import Bug from '@lucide/svelte/icons/bug';
import Cog from '@lucide/svelte/icons/cog';
import Info from '@lucide/svelte/icons/info';
import SlidersHorizontal from '@lucide/svelte/icons/sliders-horizontal';
import Wrench from '@lucide/svelte/icons/wrench';

/** The menu's groups in their order. The screens of a guarded one ask for the Service PIN. */
export const groups = {
  programs: { icon: BookOpen, guarded: false },
  settings: { icon: SlidersHorizontal, guarded: false },
  information: { icon: Info, guarded: false },
  configuration: { icon: Cog, guarded: true },
  debugging: { icon: Bug, guarded: true },
  service: { icon: Wrench, guarded: true },
};

export type GroupId = keyof typeof groups;
