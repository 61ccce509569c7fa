import { execFileSync } from 'node:child_process';
import { expect, test } from './support/test';

test.use({
  prepare: {
    files(cabinet) {
      // As the kernel leaves a worn card (errors=remount-ro).
      execFileSync('mount', ['--bind', cabinet.path('data'), cabinet.path('data')]);
      execFileSync('mount', ['-o', 'remount,bind,ro', cabinet.path('data')]);
    },
  },
});

test('a start on a card turned read-only is told on every screen, with the alarm that says why', async ({
  kiosk,
  remote,
  cabinet,
}, info) => {
  try {
    for (const screen of [kiosk, remote]) {
      await expect(screen.page.getByRole('dialog')).toContainText('Changes are not being saved');
    }
    await kiosk.page.screenshot({ path: info.outputPath('kiosk-read-only.png') });
    await kiosk.tap('Hide this message');
    await kiosk.open('Information', 'Alarms');
    await kiosk.tap('Memory card: data cannot be used');
    await expect(kiosk.page.getByRole('dialog')).toContainText('./data cannot be written (chmod ./data: read-only');
    await kiosk.page.screenshot({ path: info.outputPath('kiosk-alarm.png') });
    await kiosk.speak('de-DE');
    await expect(kiosk.page.getByRole('dialog')).toContainText('Änderungen werden nicht gespeichert');
    await kiosk.page.screenshot({ path: info.outputPath('kiosk-de.png') });
  } finally {
    // The program still holds files on it.
    execFileSync('umount', ['-l', cabinet.path('data')]);
  }
});
