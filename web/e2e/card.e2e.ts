import { execFileSync } from 'node:child_process';
import { copyFileSync } from 'node:fs';
import type { Screen } from './support/screen';
import { expect, test } from './support/test';

const locales = ['en-GB', 'de-DE'];

/** The alarm's line in the list of alarms, opened. */
async function openAlarm(screen: Screen, title: string) {
  await screen.open(screen.text('menu.information'), screen.text('screen.alarms'));
  await screen.page.getByRole('main').getByRole('button', { name: title }).first().tap();
  return screen.page.getByRole('dialog');
}

/** The advice on a folder that cannot be written, for what keeps it from being written. */
const folderAdvice = (text: Screen['text'], cause: 'full' | 'other') => {
  const advice = new RegExp(`${cause} \\{([^}]*)\\}`).exec(text('alarm.901.folder.advice'))?.[1];
  if (!advice) throw new Error(`no advice for a card that is ${cause}`);
  return advice;
};

/** What only the service's own log would say: its file names, folders and system calls, in English. */
const rawWords = /equipment-config|\.toml|\.\/data|chmod|read-only file system|the file is empty/;

test.describe('on a card turned read-only', () => {
  test.use({
    prepare: {
      files(cabinet) {
        // As the kernel leaves a worn card (errors=remount-ro).
        execFileSync('mount', ['--bind', cabinet.path('data'), cabinet.path('data')]);
        execFileSync('mount', ['-o', 'remount,bind,ro', cabinet.path('data')]);
      },
    },
  });

  for (const locale of locales) {
    test(`${locale}: the start is told on every screen as one fault, in one message and one tone`, async ({
      kiosk,
      remote,
      cabinet,
    }, info) => {
      try {
        const screens = [kiosk, remote];
        for (const screen of screens) await screen.speak(locale);
        const text = kiosk.text;
        for (const screen of screens) {
          await expect(screen.page.getByRole('dialog')).toContainText(text('prompt.saveFailed'));
          await screen.tap(text('prompt.emergencyStop.hide'));
          // The records are lost with the other changes, which the header says: no banner of their own, nothing red.
          await expect(screen.page.getByRole('banner')).toContainText(text('prompt.saveFailed'));
          await expect(screen.page.getByRole('main')).not.toContainText(text('alarm.901.advice'));
          await expect(screen.page.locator('[data-tone=alarm]')).toHaveCount(0);
          await screen.page.screenshot({ path: info.outputPath(`${locale}-read-only-${screens.indexOf(screen)}.png`) });
        }

        const alarm = await openAlarm(kiosk, text('prompt.saveFailed'));
        await expect(alarm).toContainText(folderAdvice(text, 'other'));
        await expect(alarm).not.toContainText(rawWords);
        await expect(alarm.locator('[data-tone=alarm]')).toHaveCount(0);
        await kiosk.page.screenshot({ path: info.outputPath(`${locale}-alarm.png`) });
      } finally {
        // The program still holds files on it.
        execFileSync('umount', ['-l', cabinet.path('data')]);
      }
    });
  }
});

test.describe('on a full card', () => {
  test.use({
    prepare: {
      files(cabinet) {
        const data = cabinet.path('data');
        execFileSync('sh', ['-c', `tar -C ${data} -cf ${data}.tar . && mount -t tmpfs -o size=16m tmpfs ${data}`]);
        execFileSync('sh', [
          '-c',
          `tar -C ${data} -xf ${data}.tar && { dd if=/dev/zero of=${data}/filler bs=64k || :; }`,
        ]);
      },
    },
  });

  for (const locale of locales) {
    test(`${locale}: the alarm says to make room on the card`, async ({ kiosk, cabinet }, info) => {
      try {
        await kiosk.speak(locale);
        await kiosk.tap(kiosk.text('prompt.emergencyStop.hide'));
        const alarm = await openAlarm(kiosk, kiosk.text('prompt.saveFailed'));
        await expect(alarm).toContainText(folderAdvice(kiosk.text, 'full'));
        await expect(alarm).not.toContainText(rawWords);
        await kiosk.page.screenshot({ path: info.outputPath(`${locale}-full.png`) });
      } finally {
        execFileSync('umount', ['-l', cabinet.path('data')]);
      }
    });
  }
});

test.describe('with its wiring file emptied', () => {
  test.use({
    prepare: {
      files(cabinet) {
        const wiring = cabinet.path('data/equipment-config.toml');
        copyFileSync(wiring, `${wiring}.last-good`);
        cabinet.write('data/equipment-config.toml', '');
      },
    },
  });

  for (const locale of locales) {
    test(`${locale}: the alarm and the wiring page say in words that the cabinet runs on its last good wiring, which Save writes back`, async ({
      kiosk,
      cabinet,
    }, info) => {
      await kiosk.speak(locale);
      const text = kiosk.text;
      // As the header tells it, which opens it as the cabinet raised it.
      await kiosk.tap(text('alarm.901.wiring'));
      const alarm = kiosk.page.getByRole('dialog');
      await expect(alarm).toContainText(text('alarm.901.wiring.advice').replace(/\{path\}.*/, ''));
      await expect(alarm).toContainText(text('screen.wiring'));
      await expect(alarm).not.toContainText(rawWords);
      await expect(alarm.locator('[data-tone=alarm]')).toHaveCount(0);
      await kiosk.page.screenshot({ path: info.outputPath(`${locale}-alarm.png`) });
      await kiosk.tap(text('alarms.later'));
      // The alarm may come up again by itself meanwhile, as a new one does.
      const later = kiosk.page.getByRole('dialog').getByRole('button', { name: text('alarms.later') });
      await kiosk.page.addLocatorHandler(later, () => later.tap());

      await kiosk.open(text('menu.configuration'), text('screen.wiring'));
      await kiosk.press(cabinet.servicePin());
      const page = kiosk.page.getByRole('main');
      await expect(page).toContainText(text('wiring.fallback'));
      await expect(page.getByRole('button', { name: text('equipment.ROOM_TEMPERATURE') })).toBeVisible();
      await expect.poll(() => kiosk.flaws()).toEqual([]);
      await kiosk.page.screenshot({ path: info.outputPath(`${locale}-wiring.png`) });

      // Unchanged, and still to be saved: what the cabinet runs on is not yet in its file.
      const save = kiosk.page.getByRole('button', { name: text('action.save'), exact: true });
      await save.tap();
      await expect(save).toBeDisabled();
      await expect.poll(() => cabinet.read('data/equipment-config.toml')).toContain('"ROOM_TEMPERATURE"');
      await expect(page).not.toContainText(text('wiring.fallback'));
    });
  }
});
