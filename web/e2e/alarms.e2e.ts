import { mkdirSync } from 'node:fs';
import { expect, test } from './support/test';

test.use({
  prepare: {
    files(cabinet) {
      // A database that cannot be opened: the records are kept in memory, with an alarm that lasts until a start opens it.
      mkdirSync(cabinet.path('data/morva.db/not a database'), { recursive: true });
    },
  },
});

test('an alarm acknowledged while its fault lasts stays in sight as active and acknowledged, and asks for nothing more', async ({
  kiosk,
  browse,
}, info) => {
  const remote = await browse('remote');
  const alarm = (screen: typeof kiosk) =>
    screen.page.getByRole('banner').getByRole('button', { name: screen.text('alarm.901') });

  await alarm(kiosk).tap();
  const dialog = kiosk.page.getByRole('dialog');
  await dialog.getByRole('button', { name: 'Acknowledge', exact: true }).tap();
  await expect(dialog).toHaveCount(0);

  for (const screen of [kiosk, remote]) {
    // Still told, as the fault lasts; it now leads to where it is listed, not to a request to acknowledge it.
    await alarm(screen).tap();
    const main = screen.page.getByRole('main');
    await expect(main.getByText(screen.text('alarms.acknowledged'), { exact: true })).toBeVisible();
    await expect(main).toContainText('Every alarm has been acknowledged.');
    await expect(main.getByRole('button', { name: /^Acknowledge/ })).toBeDisabled();
    await expect(screen.page.getByRole('dialog')).toHaveCount(0);
    await screen.page.screenshot({
      path: info.outputPath(`acknowledged-${screen === kiosk ? 'kiosk' : 'remote'}.png`),
    });
  }

  // A page loaded afresh asks for nothing either.
  await kiosk.page.reload();
  await alarm(kiosk).tap();
  await expect(
    kiosk.page.getByRole('main').getByText(kiosk.text('alarms.acknowledged'), { exact: true }),
  ).toBeVisible();
  await expect(kiosk.page.getByRole('dialog')).toHaveCount(0);
});
