import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Screen } from './support/screen';
import { expect, test } from './support/test';

test.use({
  prepare: {
    files(cabinet) {
      // A card of 4 MB, so that the test can fill it.
      const files = mkdtempSync(join(tmpdir(), 'data-'));
      cpSync(cabinet.path('data'), files, { recursive: true });
      execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=4m', 'tmpfs', cabinet.path('data')]);
      cpSync(files, cabinet.path('data'), { recursive: true });
      rmSync(files, { recursive: true });
    },
  },
});

/**
 * A full card raises its alarm, whose dialog comes up by itself as any new alarm's does, also beneath a prompt; these
 * tests are about the prompt and what waits to be saved, so that dialog is put off whenever it comes.
 */
async function putOffAlarms(screen: Screen) {
  const later = screen.page
    .getByRole('dialog', { name: /^\d+\s/ })
    .getByRole('button', { name: screen.text('alarms.later') });
  await screen.page.addLocatorHandler(later, () => later.dispatchEvent('click'));
}

test('a full card is told on every screen until the changes are saved', async ({ kiosk, remote, cabinet }, info) => {
  const filler = cabinet.path('data/filler');
  for (const screen of [kiosk, remote]) await putOffAlarms(screen);
  try {
    try {
      writeFileSync(filler, Buffer.alloc(8 << 20));
    } catch {
      // As much as there was room for.
    }
    // The light is saved with the run state. The cabinet may have failed to save something of its own already.
    const dialog = kiosk.page.getByRole('dialog', { name: 'Changes are not being saved' });
    await expect(async () => {
      if (!(await dialog.isVisible())) await kiosk.button('Light').tap({ timeout: 1000 });
      await expect(dialog).toContainText('Changes are not being saved', { timeout: 5000 });
    }).toPass({ timeout: 30_000 });

    for (const screen of [kiosk, remote]) {
      await expect(screen.page.getByRole('dialog', { name: 'Changes are not being saved' })).toContainText(
        'the memory card is full',
      );
    }
    await kiosk.page.screenshot({ path: info.outputPath('kiosk-full-card.png') });
    await kiosk.tap('Hide this message');
    await kiosk.open('Settings', 'Language');
    await expect(kiosk.page.getByRole('banner')).toContainText('Changes are not being saved');
    await kiosk.page.screenshot({ path: info.outputPath('kiosk-put-aside.png') });

    unlinkSync(filler);
    for (const screen of [kiosk, remote]) {
      await expect(screen.page.getByRole('dialog', { name: 'Changes are not being saved' })).toHaveCount(0, {
        timeout: 30_000,
      });
      await expect(screen.page.getByRole('banner').filter({ hasText: 'Changes are not being saved' })).toHaveCount(0);
    }
  } finally {
    // The program still holds files on it.
    execFileSync('umount', ['-l', cabinet.path('data')]);
  }
});

for (const locale of ['en-GB', 'de-DE']) {
  test(`${locale}: a save on a full card is not said to be saved until it is written, beside an alarm that stays in sight`, async ({
    kiosk,
    remote,
    cabinet,
  }, info) => {
    const screens = [kiosk, remote];
    for (const screen of screens) if (locale !== 'en-GB') await screen.speak(locale);
    const text = kiosk.text;
    const notSaved = text('prompt.saveFailed');
    const full = /Speicherkarte voll|memory card is full/;
    const filler = cabinet.path('data/filler');
    try {
      await kiosk.open(text('menu.settings'), text('screen.alarmSettings'));
      await kiosk.tap(text('alarmGroup.cabinet'), 'tab');
      await kiosk.tap(text('alarm.909'));
      for (const screen of screens) await screen.tap(text('alarms.later'));
      for (const screen of screens) await putOffAlarms(screen);
      await kiosk.open(text('menu.settings'), text('screen.display'));
      await kiosk.choose(text('display.decimals'), '4°');

      try {
        writeFileSync(filler, Buffer.alloc(8 << 20));
      } catch {
        // As much as there was room for.
      }
      const dialog = kiosk.page.getByRole('dialog', { name: notSaved });
      // The cabinet may have failed to save something of its own already.
      if (await dialog.isVisible()) await kiosk.tap(text('prompt.emergencyStop.hide'));
      await kiosk.tap(text('action.save'));
      const toast = kiosk.page.getByRole('status').filter({ hasText: /\S/ });
      await expect(toast).toHaveText(text('form.unsaved'));
      await expect(kiosk.page.getByRole('main')).toContainText(full);

      // What is not written, in the operator's words and the screen's language; no file, no system error.
      for (const screen of screens) {
        const prompt = screen.page.getByRole('dialog', { name: notSaved });
        await expect(prompt).toContainText(text('saved.settings'));
        await expect(prompt).toContainText(full);
        await expect(prompt).not.toContainText(/\.toml|no space|\$\$\$/);
        await screen.page.screenshot({ path: info.outputPath(`${locale}-prompt-${screens.indexOf(screen)}.png`) });
        await screen.tap(text('prompt.emergencyStop.hide'));
        // Both are in sight, and neither is cut; the card's alarm is counted beside the other, which keeps its tone.
        const header = screen.page.getByRole('banner');
        await expect(header.getByRole('button', { name: notSaved })).toBeVisible();
        await expect(header.locator('button[data-tone=alarm]')).toBeVisible();
        await expect.poll(() => screen.flaws()).toEqual([]);
      }
      await expect(kiosk.page.getByRole('main')).toContainText(full);
      await kiosk.page.screenshot({ path: info.outputPath(`${locale}-waiting.png`) });

      // One more thing that waits: the page that waits neither takes it for its save written, nor has the prompt
      // that was put aside thrust back at it.
      await remote.enter(text('reading.setTemperature'), '5');
      await remote.page.getByRole('banner').getByRole('button', { name: notSaved }).tap();
      await expect(remote.page.getByRole('dialog', { name: notSaved })).toContainText(text('saved.setpoints'));
      await expect(toast).not.toHaveText(text('form.saved'));
      await expect(kiosk.page.getByRole('dialog', { name: notSaved })).toHaveCount(0);
      await expect(kiosk.page.getByRole('main')).toContainText(full);

      unlinkSync(filler);
      await expect(toast).toHaveText(text('form.saved'), { timeout: 30_000 });
      await expect(kiosk.page.getByRole('main')).not.toContainText(full);
      for (const screen of screens) {
        await expect(screen.page.getByRole('banner').filter({ hasText: notSaved })).toHaveCount(0);
      }
    } finally {
      execFileSync('umount', ['-l', cabinet.path('data')]);
    }
  });
}
