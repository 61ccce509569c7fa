import type { Locator } from '@playwright/test';
import { expect, test } from './support/test';

test('an automatic program is made from a preset, scheduled, run and stopped', async ({ kiosk, cabinet }) => {
  await kiosk.open('Programs', 'Automatic programs');
  await kiosk.choose('New program', 'Overnight rolls');
  await kiosk.append('Name', ' xl');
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
    const dialog = kiosk.dialog('This program cannot be deleted');
    await expect(dialog).toContainText(why);
    // A refusal that asked "Delete this program?" above its one button would read as a yes.
    await expect(kiosk.dialog('Delete this program?')).toHaveCount(0);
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

/** Equipment that a retarder-proofer may be built with, and the setting of a program that drives it. */
const extras = [
  {
    program: 'Storage programs',
    tab: 'Fans',
    label: 'Blast fan speed',
    wiring: '{type = "AO", id = "SF_BLAST_FAN", addr = "1.2", num = 1}',
  },
  {
    program: 'Storage programs',
    tab: 'Fans',
    label: 'Air curtain',
    wiring: '{type = "AO", id = "AIR_CURTAIN_FAN_SPEED", addr = "1.2", num = 2}',
  },
  {
    program: 'Storage programs',
    tab: 'Cooling',
    label: 'Switch the suction line below',
    wiring: '{type = "DO", id = "SWITCH_SUCTION_LINE", addr = "1.2", num = 7}',
  },
  {
    program: 'Storage programs',
    tab: 'Heaters',
    label: 'Sub-floor heating',
    wiring: '{type = "DO", id = "SUB_FLOOR_HEATING", addr = "1.2", num = 8}',
  },
  {
    program: 'Proofing programs',
    tab: 'Steam',
    label: 'External steam generator',
    wiring: '{type = "DO", id = "STEAM_EXTERNAL_SIGNAL", addr = "1.1", num = 9}',
  },
];

for (const wired of [false, true]) {
  test.describe(wired ? 'with extra equipment wired' : 'as the demo is wired', () => {
    test.use({ prepare: { files: (cabinet) => void (wired && cabinet.wire(...extras.map(({ wiring }) => wiring))) } });

    test(`the program editors ${wired ? 'offer' : 'leave out'} the settings of that equipment`, async ({ kiosk }) => {
      for (const { program, tab, label } of extras) {
        await kiosk.open('Programs', program);
        await kiosk.page.getByRole('main').getByRole('button').first().tap();
        await kiosk.tap(tab, 'tab');
        await expect(kiosk.page.getByRole('main').getByText(label, { exact: true })).toHaveCount(wired ? 1 : 0);
      }
    });
  });
}

test('pre-cooling says that its time counts from reaching its temperature, in the form and the timeline', async ({
  kiosk,
}) => {
  await kiosk.open('Programs', 'Automatic programs');
  await kiosk.tap('Overnight rolls');
  await kiosk.tap('Pre-cooling', 'tab');
  await kiosk.choose('The phase ends', 'After a set time');
  await kiosk.enter('Duration', '0001');
  const told = /1\smin after reaching −8\s°C/;
  await expect(kiosk.button('Duration')).toContainText(told);
  await expect(kiosk.page.getByRole('listitem').filter({ hasText: 'Pre-cooling' })).toContainText(told);
  await kiosk.choose('The phase ends', 'When the temperature is reached');
  await expect(kiosk.page.getByRole('listitem').filter({ hasText: 'Pre-cooling' })).toContainText(/On reaching −8\s°C/);
});

test('the timeline draws its phases to scale, and a short one wide enough for its name', async ({ kiosk }) => {
  const phase = (name: string): Locator => kiosk.page.getByRole('listitem').filter({ hasText: name });
  const width = async (name: string) => (await phase(name).boundingBox())?.width ?? 0;
  const hours = async (name: string) => {
    const [, whole = '0', minutes = '0'] =
      /(\d+)\sh(?: (\d+)\smin)?/.exec((await phase(name).textContent()) ?? '') ?? [];
    return Number(whole) + Number(minutes) / 60;
  };
  const clippedNames = () =>
    kiosk.page
      .getByRole('listitem')
      .locator('strong')
      .evaluateAll((names) =>
        names.filter((name) => name.scrollWidth > name.clientWidth).map((name) => name.textContent),
      );
  const toScale = async () =>
    expect((await width('Thawing')) / (await width('Retarding'))).toBeCloseTo(
      (await hours('Thawing')) / (await hours('Retarding')),
      1,
    );

  await kiosk.open('Programs', 'Automatic programs');
  await kiosk.tap('Overnight rolls');
  await kiosk.tap('Retarding', 'tab');
  await kiosk.enter('Duration', '0300');
  await expect(phase('Retarding')).toContainText(/3\sh/);
  await expect(phase('Thawing')).toContainText(/4\sh/);
  await toScale();

  await kiosk.tap('Proofing', 'tab');
  await kiosk.enter('Duration', '0001');
  await expect(phase('Proofing')).toContainText(/1\smin/);
  expect(await clippedNames()).toEqual([]);
  await toScale();
});

test.describe('a bake three days ahead whose pre-cooling is already cold enough and ends when confirmed', () => {
  test.use({
    prepare: {
      files(cabinet) {
        const program = 'data/programs/auto/A1.toml';
        cabinet.write(program, cabinet.read(program).replace('pre_cooling = {t = -8.0,', 'pre_cooling = {t = 12.0,'));
        cabinet.scheduleBakeInThreeDays(19800);
      },
    },
  });

  test('the end of pre-cooling asks for the dough, with its real limit, and leaves the panel usable', async ({
    kiosk,
    remote,
  }) => {
    await kiosk.switchTo('Automatic');
    await kiosk.tap('Start now');
    const ask = kiosk.page.getByRole('region', { name: 'The cabinet is cold: load the dough now' });
    await expect(ask).toContainText('Put the dough in, close the door and tap Continue');
    await expect(ask).toContainText(/Goes on by itself in (10:00|9:\d\d)/);
    // Not when the program began, which read as a time that the phase ends at or is planned for.
    const preCooling = kiosk.page.locator('[aria-current=step]');
    await expect(preCooling).toContainText('Pre-cooling');
    await expect(preCooling).not.toContainText(/\d:\d\d/);
    await expect(kiosk.page.getByRole('dialog')).toHaveCount(0);
    expect(await kiosk.flaws()).toEqual([]);

    // The rest of the panel works meanwhile.
    await kiosk.tap('Light');
    await expect(remote.button('Light')).toHaveAttribute('aria-pressed', 'true');
    await kiosk.open('Programs', 'Automatic programs');
    await kiosk.tap('Overnight rolls');
    await kiosk.tap('Pre-cooling', 'tab');
    await expect(kiosk.button('The phase ends')).toContainText(
      'Confirmed on the screen, or by itself after 10\u00a0min',
    );
    await expect(kiosk.page.getByRole('listitem').filter({ hasText: 'Pre-cooling' })).toContainText(
      'Confirmed after reaching 12\u00a0°C, or by itself 10\u00a0min later',
    );
    expect(await kiosk.flaws()).toEqual([]);

    // Only somebody at the cabinet loads the dough.
    await expect(remote.page.getByRole('region', { name: 'The cabinet is cold: load the dough now' })).toContainText(
      'Continue is tapped on the cabinet’s own screen',
    );
    await ask.getByRole('button', { name: 'Continue' }).tap();
    await expect(ask).toHaveCount(0);
    await kiosk.tap('Main view');
    await expect(preCooling).toContainText('Retarding');
  });
});

test.describe('a bake three days ahead whose program file is damaged', () => {
  test.use({
    prepare: {
      files(cabinet) {
        cabinet.write('data/programs/auto/A1.toml', '[[[ not a program');
        cabinet.scheduleBakeInThreeDays(19800);
      },
    },
  });

  test('starts as a program of defaults, called as its card calls it, under the alarm', async ({ kiosk }) => {
    await kiosk.switchTo('Automatic');
    const missing = kiosk.text('program.missing');
    await expect(kiosk.dialog('Start the automatic program?')).toContainText(`“${missing}”, ready to bake`);
    await kiosk.tap('Start now');
    await expect(kiosk.page.locator('[aria-current=step]')).toContainText('Pre-cooling');
    await expect(kiosk.card('Temperature')).toContainText(/−8\s°C/);
    await expect(kiosk.page.getByRole('banner').getByRole('button', { name: kiosk.text('alarm.906') })).toBeVisible();
    await expect(kiosk.page.getByText(missing, { exact: true })).toBeVisible();
    expect(await kiosk.flaws()).toEqual([]);
  });
});
