import CircleArrowUp from '@lucide/svelte/icons/circle-arrow-up';
import CircleCheck from '@lucide/svelte/icons/circle-check';
import Croissant from '@lucide/svelte/icons/croissant';
import DoorOpen from '@lucide/svelte/icons/door-open';
import HardDrive from '@lucide/svelte/icons/hard-drive';
import Info from '@lucide/svelte/icons/info';
import OctagonX from '@lucide/svelte/icons/octagon-x';
import Play from '@lucide/svelte/icons/play';
import Timer from '@lucide/svelte/icons/timer';
import TriangleAlert from '@lucide/svelte/icons/triangle-alert';
import type { Icon, Tone } from '~/components/kit';
import { formatDuration, formatMoment } from '~/format/time';
import { locale, optionalText, t, type TextArgs, type TextKey } from '~/locales/text.svelte';
import type { Phase } from '~/rpc/programs';
import type { Prompt } from '~/rpc/status';
import { programs } from '~/state/programs.svelte';
import { unsavedIn, type Content } from '~/state/prompts.svelte';

/** The keys that have both a title and a `.text`. */
type PromptKey = { [Key in TextKey]: `${Key}.text` extends TextKey ? Key : never }[TextKey];

interface Wording {
  key: PromptKey;
  icon: Icon;
  tone?: Tone;
  args?: TextArgs;
  /** The buttons from left to right, each with the answer it sends; the last is the one expected. */
  answers?: [label: TextKey, answer: number][];
  /** Says what happens at the due time, for the prompts where that matters. */
  countdown?: TextKey;
  /** Only somebody at the cabinet can do what it asks, so only the panel answers it. */
  onThePanel?: boolean;
}

const startOrCancel: Pick<Wording, 'answers' | 'countdown'> = {
  answers: [
    ['prompt.start.cancel', 1],
    ['prompt.start.now', 0],
  ],
  countdown: 'prompt.start.countdown',
};

/** In the operator's words, as a list in the screen's language. */
export function contentsOf(contents: Content[]): string {
  const words = contents.map((content) => optionalText(`saved.${content}`) ?? t('saved.other'));
  return new Intl.ListFormat(locale.id, { type: 'conjunction' }).format([...new Set(words)]);
}

/** `phase` is the automatic program's running phase, which some prompts are about. */
export function wordingOf(prompt: Prompt, phase?: Phase): Wording {
  const { id, args = [] } = prompt;
  const [first, second] = args;
  const details = Object(first) as { prg_slot?: string; prg_name?: string; baking_time?: number; name?: string };
  switch (id) {
    case 'prompts.emergency_stop':
      return {
        key: 'prompt.emergencyStop',
        icon: OctagonX,
        tone: 'alarm',
        answers: [['prompt.emergencyStop.hide', 0]],
      };
    case 'prompts.door_warning':
      return { key: 'prompt.door', icon: DoorOpen, tone: 'warning', args: { duration: formatDuration(Number(first)) } };
    case 'start_auto_program':
    case 'resume_auto_program': {
      // A program that cannot be loaded runs as one of defaults, which has no name: it is called as its card calls it.
      const name = details.prg_name || programs.name('auto', details.prg_slot ?? '');
      const bake = { name, time: formatMoment(details.baking_time ?? 0) };
      return {
        key: id === 'start_auto_program' ? 'prompt.start' : 'prompt.resume',
        icon: Play,
        args: bake,
        ...startOrCancel,
      };
    }
    case 'prompts.click_to_continue':
      return {
        // The end of pre-cooling is when the dough goes in.
        key: phase === 'preCooling' ? 'prompt.loadDough' : 'prompt.continue',
        icon: phase === 'preCooling' ? Croissant : Play,
        answers: [['action.continue', 0]],
        countdown: 'prompt.continue.countdown',
        onThePanel: phase === 'preCooling',
      };
    case 'prompts.program_completed':
      return { key: 'prompt.completed', icon: Croissant, args: { name: String(second) } };
    case 'recool_pending':
      return {
        key: 'prompt.recoolPending',
        icon: Croissant,
        args: { name: details.name ?? '' },
        countdown: 'prompt.recoolPending.countdown',
      };
    case 'prompts.recool_activated':
      return { key: 'prompt.recooling', icon: TriangleAlert, tone: 'warning', args: { name: String(second) } };
    case 'prompts.timer_expired':
      return {
        key: 'prompt.timer',
        icon: Timer,
        args: { number: Number(first), duration: formatDuration(Number(second)) },
      };
    case 'usb_update_prompt':
      return {
        key: 'prompt.usbUpdate',
        icon: CircleArrowUp,
        args: { version: String(first) },
        answers: [
          ['prompt.usbUpdate.no', 0],
          ['prompt.usbUpdate.yes', 1],
        ],
      };
    case 'update_complete':
      return { key: 'prompt.updated', icon: CircleCheck, args: { version: String(first) } };
    case 'prompts.save_failed': {
      const { contents, cause } = unsavedIn(prompt);
      return {
        key: 'prompt.saveFailed',
        icon: HardDrive,
        tone: 'warning',
        args: { items: contentsOf(contents), cause: t('saved.cause', { cause }), advice: t('saved.advice', { cause }) },
        answers: [['prompt.emergencyStop.hide', 0]],
      };
    }
    case 'prompts.usb_update_error':
      return { key: 'prompt.updateFailed', icon: TriangleAlert, tone: 'warning', args: { reason: String(first) } };
    default:
      return { key: 'prompt.unknown', icon: Info, args: { id } };
  }
}
