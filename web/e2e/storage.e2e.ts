import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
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

test('a full card is told on every screen until the changes are saved', async ({ kiosk, remote, cabinet }, info) => {
  const filler = cabinet.path('data/filler');
  try {
    try {
      writeFileSync(filler, Buffer.alloc(8 << 20));
    } catch {
      // As much as there was room for.
    }
    // The light is saved with the run state. The cabinet may have failed to save something of its own already.
    const dialog = kiosk.page.getByRole('dialog');
    await expect(async () => {
      if (!(await dialog.isVisible())) await kiosk.button('Light').tap({ timeout: 1000 });
      await expect(dialog).toContainText('Changes are not being saved', { timeout: 5000 });
    }).toPass({ timeout: 30_000 });

    for (const screen of [kiosk, remote]) {
      await expect(screen.page.getByRole('dialog')).toContainText('Changes are not being saved');
      await expect(screen.page.getByRole('dialog')).toContainText('no space left on device');
    }
    await kiosk.page.screenshot({ path: info.outputPath('kiosk-full-card.png') });
    await kiosk.tap('Hide this message');
    await kiosk.open('Settings', 'Language');
    await expect(kiosk.page.getByRole('banner')).toContainText('Changes are not being saved');
    await kiosk.page.screenshot({ path: info.outputPath('kiosk-put-aside.png') });

    unlinkSync(filler);
    for (const screen of [kiosk, remote]) {
      await expect(screen.page.getByRole('dialog')).toHaveCount(0, { timeout: 30_000 });
      await expect(screen.page.getByRole('banner')).not.toContainText('Changes are not being saved');
    }
  } finally {
    // The program still holds files on it.
    execFileSync('umount', ['-l', cabinet.path('data')]);
  }
});
