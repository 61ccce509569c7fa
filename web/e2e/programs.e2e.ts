import { expect, test } from './support/test';

test('an automatic program is made from a preset, scheduled, run and stopped', async ({ kiosk, cabinet }) => {
  await kiosk.open('Programs', 'Automatic programs');
  await kiosk.choose('New program', 'Overnight rolls');
  await kiosk.enter('Name', ' xl');
  await kiosk.tap('Thawing', 'tab');
  await kiosk.choose('Curve', 'Even, by time');
  await kiosk.enter('Duration', '0230');
  await expect(kiosk.page.getByRole('listitem').filter({ hasText: 'Thawing' })).toContainText(/2\sh 30\smin/);
  await kiosk.save();
  await expect(kiosk.button('Overnight rolls xl')).toBeVisible();
  expect(cabinet.read('data/programs/auto/A3.toml')).toContain('duration = 9000');

  // Every day but one with a bake three days from now is left empty, so the run begins with its first phase.
  const bakingDay = new Date(Date.now() + 3 * 86_400_000).toLocaleDateString('en', { weekday: 'long' });
  await kiosk.open('Programs', 'Baking schedule');
  for (const day of ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday']) {
    await kiosk.find('group', day).getByRole('button', { name: 'Program' }).tap();
    await kiosk.tap(day === bakingDay ? 'Overnight rolls xl' : 'No bake', 'option');
  }
  await kiosk.enter('Ready at', '0445');
  await kiosk.save();

  await kiosk.switchTo('Automatic');
  await expect(kiosk.dialog('Start the automatic program?')).toContainText(/Overnight rolls xl.*04:45/);
  await kiosk.tap('Start now');
  const runningPhase = kiosk.page.locator('[aria-current=step]');
  await expect(runningPhase).toContainText('Pre-cooling');
  await expect(kiosk.card('Ready to bake')).toContainText('04:45');
  await expect(kiosk.page.getByRole('listitem').filter({ hasText: 'Proofing' })).toContainText('04:00');
  expect(await kiosk.flaws()).toEqual([]);

  await kiosk.hold(kiosk.button('Next phase'), () => expect(runningPhase).toContainText('Retarding'));
  await kiosk.hold(kiosk.button('Stop'), () => expect(kiosk.card('Standby')).toBeVisible());
  await expect(kiosk.card('Next bake in the schedule')).toContainText('Overnight rolls xl');
});

test('edits are guarded, reach the running program, and show in another open editor', async ({ kiosk, remote }) => {
  for (const screen of [kiosk, remote]) {
    await screen.open('Programs', 'Storage programs');
    await screen.tap('Retarding');
    await screen.tap('Set points', 'tab');
  }
  await kiosk.tap('Fixed set points', 'switch');
  await kiosk.enter('Temperature', '-3.5');
  await kiosk.tap('Back');
  await kiosk.tap('Keep editing');
  await kiosk.save();

  await expect(remote.button('Temperature')).toContainText('−3.5');
  await kiosk.tap('Main view');
  await expect(kiosk.card('Temperature')).toContainText(/Fixed by the program\s*−3.5/);
});

test('a program in use is not offered for deletion, and the dialog says where it is used', async ({ kiosk }) => {
  const remove = async (name: string) => {
    await kiosk.tap(name);
    await kiosk.tap('Delete');
    await kiosk.dialog('Delete this program?').getByRole('button', { name: 'Delete' }).tap();
  };
  const refuse = async (name: string, why: string) => {
    await kiosk.tap(name);
    await kiosk.tap('Delete');
    const dialog = kiosk.dialog('Delete this program?');
    await expect(dialog).toContainText(why);
    await expect(dialog.getByRole('button', { name: 'Delete' })).toHaveCount(0);
    await dialog.getByRole('button', { name: 'OK' }).tap();
    await kiosk.tap('Back');
  };
  await kiosk.open('Programs', 'Storage programs');
  await refuse('Retarding', 'This program is in use.');
  await kiosk.open('Programs', 'Proofing programs');
  await refuse('Bread and rolls', 'The automatic program “Overnight rolls” uses this program');

  await kiosk.choose('New program', 'Standard settings');
  await kiosk.save();
  await expect(kiosk.page.getByText('3 programs')).toBeVisible();
  await remove('New program');
  await expect(kiosk.page.getByText('2 programs')).toBeVisible();
});

test('a first auto-start is saved and announced on the main view', async ({ kiosk }) => {
  await kiosk.open('Programs', 'Auto-start');
  await kiosk.tap('Add a start');
  await kiosk.enter('Start at', '0215');
  await kiosk.tap('OK');
  await kiosk.save();
  await kiosk.tap('Main view');
  await expect(kiosk.page.getByRole('note')).toContainText(/02:15\s*Proofing with “Bread and rolls”/);
});
