import { askTime } from '~/components/dialogs/ask';
import { day, minute } from '~/format/zone';

export async function askTimerMinutes(title: string, minutes: number): Promise<number | undefined> {
  const seconds = await askTime({ title, value: minutes * minute, span: { min: minute, max: day } });
  return seconds && seconds / minute;
}
