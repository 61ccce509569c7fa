import { mkdirSync, rmSync } from 'node:fs';
import { expect, test } from './support/test';

test.use({
  prepare: {
    files(cabinet) {
      // A database that cannot be opened: the records of this start are kept in memory only.
      mkdirSync(cabinet.path('data/morva.db/not a database'), { recursive: true });
    },
  },
});

for (const locale of ['en-GB', 'de-DE']) {
  test(`${locale}: while the records are in memory, the alarm names no climate and a backup says it holds no history`, async ({
    kiosk,
    cabinet,
  }, info) => {
    const drive = '/media/usb0';
    mkdirSync(drive, { recursive: true });
    if (locale !== 'en-GB') await kiosk.speak(locale);

    // Raised at start, before the first reading: its code and time, and no temperature.
    await kiosk.page
      .getByRole('banner')
      .getByRole('button', { name: kiosk.text('alarm.901') })
      .tap();
    const alarm = kiosk.page.getByRole('dialog').getByRole('article').filter({ hasText: '901' });
    await expect(alarm).toContainText(/901 · [^·]+$/);
    await kiosk.page.screenshot({ path: info.outputPath(`alarm-${locale}.png`) });
    await kiosk.tap(kiosk.text('alarms.later'));

    await kiosk.tap(kiosk.text('menu.title'));
    await kiosk.tap(kiosk.text('menu.service'), 'tab');
    await kiosk.tap(kiosk.text('screen.backup'));
    await kiosk.press(cabinet.servicePin());
    const warning = kiosk.text('backup.noHistory');
    await expect(kiosk.page.getByRole('main')).toContainText(warning);
    await kiosk.page.screenshot({ path: info.outputPath(`backup-${locale}.png`) });

    await kiosk.tap(kiosk.text('backup.save'));
    await expect(kiosk.page.getByText(`${kiosk.text('backup.saved')} ${warning}`)).toBeVisible();
    await kiosk.page.screenshot({ path: info.outputPath(`saved-${locale}.png`) });
    rmSync(drive, { recursive: true });
  });
}
