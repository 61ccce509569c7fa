import { mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { resolve } from 'node:path';
import { script, type Cabinet } from './support/cabinet';
import { onTheBus, withModules } from './support/modules';
import type { Screen } from './support/screen';
import { expect, test } from './support/test';

/** Opens a screen of the guarded groups, entering today's Service PIN. */
async function openAsService(screen: Screen, cabinet: Cabinet, group: string, title: string) {
  const pin = cabinet.servicePin();
  await screen.open(group, title);
  await expect(screen.dialog('Service PIN')).toBeVisible();
  await screen.press(pin);
  await expect(screen.page.getByRole('heading', { level: 1 })).toHaveText(title);
}

/** Types a new text into a field, on a browser that has a keyboard of its own. */
async function type(screen: Screen, field: string, text: string) {
  await screen.tap(field);
  await screen.page.getByRole('textbox').fill(text);
  await screen.tap('OK');
}

/** Waits until the program has restarted itself, and the page has returned to its main view. */
async function restarted(screen: Screen, cabinet: Cabinet) {
  await cabinet.logged('[restart] Relaunching');
  await expect(screen.card('Temperature')).toBeVisible({ timeout: 90_000 });
}

test.describe('a cabinet on two scripted I/O modules', () => {
  test.describe('on its bus from the start', () => {
    withModules.use({
      prepare: {
        files(cabinet) {
          onTheBus(cabinet);
          // Without a hygrometer, nothing is to name a humidity.
          const wiring = cabinet.read('data/equipment-config.toml');
          cabinet.write('data/equipment-config.toml', wiring.replace(/^.*"HYGROMETER".*$/m, ''));
        },
      },
    });

    withModules(
      'shows nothing read from or written to a silent module as known, and all of it again when it answers',
      async ({ modules, kiosk }) => {
        await modules.setContact(1, 1, true);
        const activity = kiosk.page.getByRole('list', { name: 'What the cabinet is doing' });
        const state = (name: string) => activity.getByRole('listitem').filter({ hasText: name });
        const stateTexts = /Open|Closed|On|Off/;
        await expect(kiosk.card('Temperature')).toContainText(/\d\.\d\s*°C/);
        await expect(state('Door')).toContainText('Closed');

        // The room sensor, the door, the heaters and the fan are on the first module, the cooling on the second.
        await modules.silence(1, true);
        await expect(kiosk.card('Temperature')).toContainText(/–\s*No contact with the I\/O module/);
        for (const name of ['Door', 'Heating', 'Fan']) {
          await expect(state(name)).toContainText('–');
          await expect(state(name)).not.toContainText(stateTexts);
        }
        await expect(state('Cooling')).not.toContainText('–');
        const light = kiosk.page.getByRole('navigation').getByRole('button', { name: /^Light/ });
        await expect(light).toHaveAccessibleName('Light: No contact with the I/O module');
        await expect(light).toContainText('–');
        const alarm = kiosk.page.getByRole('dialog').getByRole('article').filter({ hasText: 'Alarm 101' });
        await expect(alarm).toContainText(/Alarm 101 · .* · at \d+\s°C$/);
        await kiosk.tap('Later');
        await kiosk.page.screenshot({ path: test.info().outputPath('module-silent.png') });

        await modules.silence(2, true);
        await expect(state('Cooling')).toContainText('–');
        await expect(state('Cooling')).not.toContainText(stateTexts);

        await modules.silence(1, false);
        await modules.silence(2, false);
        await expect(kiosk.card('Temperature')).toContainText(/\d\.\d\s*°C/);
        await expect(state('Door')).toContainText('Closed');
        await expect(state('Cooling')).not.toContainText('–');
        await expect(light).toHaveAccessibleName('Light');
      },
    );
  });

  withModules(
    'is reset to its factory settings, and a sensor and a relay mapped anew both work',
    async ({ kiosk, cabinet, modules }) => {
      await openAsService(kiosk, cabinet, 'Service', 'Restore');
      await kiosk.tap('Factory settings', 'tab');
      await kiosk.tap('Retarder-proofer');
      await kiosk.dialog('Reset to “Retarder-proofer”?').getByRole('button', { name: 'Erase and reset' }).tap();
      await restarted(kiosk, cabinet);

      await openAsService(kiosk, cabinet, 'Configuration', 'Input/output bus');
      await expect(kiosk.page.getByRole('main')).toContainText(/Module 1\.2 Firmware 7\.3.*Connected/);

      await modules.setTemperature(1, 3, 7.5);
      await kiosk.open('Configuration', 'Equipment wiring');
      await kiosk.tap('Room temperature');
      await kiosk.enter('Channel', '3');
      await kiosk.tap('OK');
      await kiosk.tap('Relays', 'tab');
      await kiosk.tap('Room light');
      await kiosk.choose('Module', 'Module 1.2');
      await kiosk.enter('Channel', '7');
      await kiosk.tap('OK');
      await kiosk.save();
      await expect
        .poll(() => cabinet.read('data/equipment-config.toml'))
        .toMatch(/"ROOM_LIGHT"\s+addr = "1.2"\s+num = 7/);

      await kiosk.tap('Sensors', 'tab');
      await expect(kiosk.button('Room temperature')).toContainText('7.5');
      await kiosk.tap('Main view');
      await expect(kiosk.card('Temperature')).toContainText('7.5');
      await kiosk.tap('Light');
      await expect.poll(() => modules.relay(2, 7)).toBe(true);
      expect(await modules.relay(1, 5)).toBe(false);
      await kiosk.tap('Light');
      await expect.poll(() => modules.relay(2, 7)).toBe(false);

      // By hand, a relay is on while its button is held.
      await openAsService(kiosk, cabinet, 'Diagnostics', 'Manual operation');
      await kiosk.tap('Module 1.2', 'tab');
      await kiosk.hold(kiosk.button('Relay 7 Room light'), () => expect.poll(() => modules.relay(2, 7)).toBe(true));
      await expect.poll(() => modules.relay(2, 7)).toBe(false);
    },
  );
});

test('a downloaded backup is uploaded again and brings back what it held', async ({ remote, cabinet }) => {
  await openAsService(remote, cabinet, 'Configuration', 'General');
  await type(remote, 'Name', 'Before');
  await remote.save();

  await remote.open('Service', 'Backup');
  const downloading = remote.page.waitForEvent('download');
  await remote.tap('Download');
  const backup = await (await downloading).path();

  await remote.open('Configuration', 'General');
  await type(remote, 'Name', 'After');
  await remote.save();

  await remote.open('Service', 'Restore');
  await remote.tap('Uploaded file', 'tab');
  const choosing = remote.page.waitForEvent('filechooser');
  await remote.tap('Upload a backup');
  await (await choosing).setFiles({ name: 'bakery.zip', mimeType: 'application/zip', buffer: readFileSync(backup) });
  const groups = remote.dialog('Restore “bakery.zip”?');
  for (const group of ['Programs', 'Baking schedule and auto-start'])
    await groups.getByRole('switch', { name: group, exact: true }).tap();
  await groups.getByRole('button', { name: 'Restore' }).tap();
  await restarted(remote, cabinet);
  await expect.poll(() => cabinet.read('data/config.toml')).toContain('name = "Before"');
});

test('a backup of another cabinet says what it can of itself, and leaves the wiring unless told', async ({
  remote,
  cabinet,
}) => {
  // A cabinet family's bundle, as the build makes it: without a date, a version or the panel it comes from.
  const bundle = resolve(import.meta.dirname, '../..', process.env.MORVA_BUILD ?? 'build/release');
  const wiring = cabinet.read('data/equipment-config.toml');
  await openAsService(remote, cabinet, 'Service', 'Restore');
  await remote.tap('Uploaded file', 'tab');
  const choosing = remote.page.waitForEvent('filechooser');
  await remote.tap('Upload a backup');
  await (
    await choosing
  ).setFiles({
    name: 'walk-in.zip',
    mimeType: 'application/zip',
    buffer: readFileSync(`${bundle}/src/factory-defaults/cold-room.zip`),
  });
  const groups = remote.dialog('Restore “walk-in.zip”?');
  await expect(groups).toContainText(/Made\s*Not recorded/);
  await expect(groups).toContainText(/Cabinet\s*Cold room/);
  await expect(groups).toContainText(/Software version\s*Not recorded/);
  await expect(groups).toContainText(/Comes from\s*Another cabinet, or it does not say/);
  await expect(groups.getByRole('switch', { name: 'Bus and equipment wiring', exact: true })).not.toBeChecked();
  await groups.getByRole('button', { name: 'Restore' }).tap();
  await restarted(remote, cabinet);
  await expect.poll(() => cabinet.read('data/config.toml')).toContain('name = "Cold room"');
  expect(cabinet.read('data/equipment-config.toml')).toEqual(wiring);
});

test('a backup on a USB drive brings back what it held', async ({ kiosk, cabinet }) => {
  const drive = '/media/usb0';
  mkdirSync(drive, { recursive: true });
  await openAsService(kiosk, cabinet, 'Configuration', 'General');
  await kiosk.append('Name', ' x');
  await kiosk.save();

  await kiosk.open('Service', 'Backup');
  await kiosk.tap('Save the backup');
  await expect(kiosk.page.getByText('The backup has been saved.')).toBeVisible();

  await kiosk.open('Configuration', 'General');
  await kiosk.append('Name', ' y');
  await kiosk.save();
  await kiosk.open('Service', 'Restore');
  await kiosk.tap('Retarder-proofer x ');
  const groups = kiosk.dialog('Restore “Retarder-proofer x ');
  await expect(groups).toContainText(/Made\s*Today, \d\d:\d\d/);
  // Its name before the last change.
  await expect(groups).toContainText(/Cabinet\s*Retarder-proofer x(?! y)/);
  await expect(groups).toContainText(/Software version\s*\d+\.\d+/);
  await expect(groups).toContainText(/Comes from\s*This cabinet/);
  await expect(groups.getByRole('switch', { name: 'Bus and equipment wiring', exact: true })).toBeChecked();
  await groups.getByRole('button', { name: 'Restore' }).tap();
  await restarted(kiosk, cabinet);
  await expect.poll(() => cabinet.read('data/config.toml')).toContain('name = "Retarder-proofer x"');
  rmSync(drive, { recursive: true });
});

test('the restore page has one way to look again, whether or not the drives could be searched', async ({
  kiosk,
  cabinet,
}) => {
  // Without its folder of drives, the search fails rather than finding nothing.
  renameSync('/media', '/media-gone');
  try {
    await openAsService(kiosk, cabinet, 'Service', 'Restore');
    await expect(kiosk.button('Try again')).toBeVisible();
    await expect(kiosk.button('Look again')).toHaveCount(0);
  } finally {
    renameSync('/media-gone', '/media');
  }
  await kiosk.tap('Try again');
  await expect(kiosk.page.getByRole('main')).toContainText('No backup on a USB drive');
  await expect(kiosk.button('Look again')).toBeVisible();
  await expect(kiosk.button('Try again')).toHaveCount(0);
});

test('ten wrong Service PINs shut the guarded pages, even to the right one', async ({ kiosk, cabinet }) => {
  const pin = cabinet.servicePin();
  const wrongPin = pin === '1111' ? '2222' : '1111';
  await kiosk.open('Service', 'Counters');
  const dialog = kiosk.dialog('Service PIN');
  for (let attempt = 0; attempt < 10; attempt++) {
    await kiosk.press(wrongPin);
    await expect(dialog).toContainText('Wrong PIN. Try again.');
  }
  await kiosk.press(pin);
  await expect(dialog).toContainText('Too many wrong PINs. Wait a while, then try again.');
});

test('a remote browser is told in words what only the unit may do', async ({ remote, cabinet }) => {
  const refusal = remote.page.getByText('This can only be done on the cabinet’s own screen or by remote service.');
  await openAsService(remote, cabinet, 'Configuration', 'Firewall');
  await remote.tap('SSH', 'switch');
  await expect(refusal).toBeVisible();
  await expect(remote.find('switch', 'SSH')).not.toBeChecked();

  await remote.open('Service', 'Restart');
  await remote.tap('Restart the controller');
  await remote.dialog('Restart the controller?').getByRole('button', { name: 'Restart' }).tap();
  await expect(refusal).toBeVisible();
  expect(cabinet.log).toContain('refused to reboot');
});

test.describe('with worn equipment', () => {
  test.use({
    prepare: {
      files(cabinet) {
        cabinet.wire('{type = "DO", id = "UV_LIGHT", addr = "1.2", num = 7}');
        cabinet.write(
          'data/switchboard_state.toml',
          '[Counters]\nUVLightOpSecs = 36000\n[Counters.SteamPot]\nOpSecs = 7200\nCleanCycles = 3\n',
        );
      },
    },
  });

  test('the alarm settings offer the lamp’s life and the steam pot’s limits', async ({ kiosk }) => {
    await kiosk.open('Settings', 'Alarm settings');
    await kiosk.tap('Cabinet', 'tab');
    await expect(kiosk.button('UV lamp life')).toBeVisible();
    await kiosk.tap('Steam', 'tab');
    await expect(kiosk.button('Most fillings in a row')).toBeVisible();
  });

  test('counters that are reset show 0 at once', async ({ kiosk, cabinet }) => {
    const reset = async (card: string, question: string) => {
      await kiosk.card(card).getByRole('button', { name: 'Reset' }).tap();
      await kiosk.dialog(question).getByRole('button', { name: 'Reset' }).tap();
    };
    await openAsService(kiosk, cabinet, 'Service', 'Counters');
    await expect(kiosk.card('UV lamp')).toContainText(/Running time\s*10\sh/);
    await expect(kiosk.card('Steam pot')).toContainText(/Cleanings\s*3/);

    await reset('UV lamp', 'Reset the UV lamp’s running time?');
    await expect(kiosk.card('UV lamp')).toContainText(/Running time\s*0\sh/);
    await reset('Steam pot', 'Reset the steam pot’s counters?');
    await expect(kiosk.card('Steam pot')).toContainText(/Cleanings\s*0/);
    await expect(kiosk.card('Steam pot')).toContainText(/Running time\s*0\sh/);
  });
});

test.describe('on a cold room without steam', () => {
  test.use({
    prepare: {
      files(cabinet) {
        const file = 'data/equipment-config.toml';
        const steamPot = /^.*"(STEAM_RODS_IN_STEAM_POT|WATER_VALVE_STEAM_POT|DRAIN_VALVE_STEAM_POT)".*\n/gm;
        cabinet.write(file, cabinet.read(file).replace(steamPot, ''));
      },
    },
  });

  test('the alarm settings offer no steam and no UV lamp', async ({ kiosk }) => {
    await kiosk.open('Settings', 'Alarm settings');
    await expect(kiosk.find('tab', 'Heating')).toBeVisible();
    await expect(kiosk.find('tab', 'Steam')).toHaveCount(0);
    await kiosk.tap('Cabinet', 'tab');
    await expect(kiosk.button('Door may be open for')).toBeVisible();
    await expect(kiosk.button('UV lamp life')).toHaveCount(0);
  });
});

test('the panel restarts its software without being told that only the unit may', async ({
  kiosk,
  cabinet,
  expectedErrors,
}) => {
  expectedErrors.push(/WebSocket connection to .* failed/);
  await openAsService(kiosk, cabinet, 'Service', 'Restart');
  await kiosk.tap('Restart the software');
  await kiosk.dialog('Restart the software?').getByRole('button', { name: 'Restart' }).tap();
  await expect(kiosk.page.getByRole('heading', { name: 'Restarting' })).toBeVisible();
  await expect(kiosk.page.getByText('This can only be done on the cabinet’s own screen')).toHaveCount(0);
  await cabinet.logged('[main] Shutdown complete');
});

// The sandbox has no network adapter but its loopback, so the test stops at its first step.
test('a self-test says what failed and what to do, and keeps its result', async ({ kiosk }) => {
  const report = kiosk.page.getByRole('main');
  const verdict = async () => {
    await expect(report.getByRole('status')).toHaveText('1 check failed');
    await expect(kiosk.find('tab', 'Link Failed')).toHaveAttribute('aria-selected', 'true');
    await expect(kiosk.find('tab', 'Speed Skipped')).toBeVisible();
    await expect(report.getByRole('tabpanel', { name: 'Link' })).toContainText(
      /The network adapter eth0 was not found\.\s*What to do\s*Restart the controller/,
    );
  };
  await kiosk.open('Settings', 'Network test');
  await expect(report).toContainText('This connection has not been tested yet');
  await kiosk.tap('Start the test');
  await verdict();

  await kiosk.tap('Main view');
  await kiosk.open('Settings', 'Network test');
  await verdict();
  await expect(report).toContainText('Tested: Today');
});

test('without the port, the cable page of a panel says so and calls nothing sample data', async ({ kiosk }) => {
  const main = kiosk.page.getByRole('main');
  await kiosk.open('Settings', 'Network');
  await expect(main).toContainText('Not connected');
  await expect(main).not.toContainText('sample data');
  await kiosk.tap('Wi-Fi', 'tab');
  await expect(main).toContainText('Wi-Fi is not available');
  await expect(main).not.toContainText('sample data');
});

test('the counters show no UV lamp on a cabinet that has none', async ({ kiosk, cabinet }) => {
  await openAsService(kiosk, cabinet, 'Service', 'Counters');
  await expect(kiosk.card('Steam pot')).toContainText('Running time');
  await expect(kiosk.card('UV lamp')).toHaveCount(0);
});

test('the update page offers the USB drive, finds a package on it by itself, and has one way to try again', async ({
  kiosk,
  cabinet,
}) => {
  await openAsService(kiosk, cabinet, 'Service', 'Software update');
  // The sandbox has no internet.
  await expect(kiosk.find('tab', 'Internet')).toHaveAttribute('aria-selected', 'true');
  await expect(kiosk.button('Try again')).toBeVisible();
  await expect(kiosk.button('Look again')).toHaveCount(0);
  await kiosk.tap('USB drive', 'tab');
  await expect(kiosk.page.getByRole('main')).toContainText('No update package on a USB drive');

  // The drive appears whole, as a mounted one does: a package still being written would be read as damaged.
  const drive = '/media/stick';
  // Below a drive's folder, where nothing is looked for.
  const packed = `${mkdtempSync('/media/.packing-')}/stick`;
  mkdirSync(packed);
  const key = `${mkdtempSync('/tmp/update-key-')}/key.pem`;
  execFileSync('openssl', ['genpkey', '-algorithm', 'ed25519', '-out', key]);
  script('scripts/pack-update', key, cabinet.path('morva_arm64'), 'v99.0.0', packed);
  renameSync(packed, drive);
  await expect(kiosk.find('tab', 'morva-updates-v99.0.0.zip')).toHaveAttribute('aria-selected', 'true');
  await expect(kiosk.page.getByRole('region', { name: 'Version 99.0.0' })).toContainText('Newer');
  rmSync(drive, { recursive: true });
});

test.describe('on a developer’s machine, which has sample network data', () => {
  test.use({ prepare: { files: (cabinet) => void (cabinet.flags = ['-dev']) } });

  test('the network pages and the self-test agree, and an address is typed on the number keys', async ({ kiosk }) => {
    const main = kiosk.page.getByRole('main');
    await kiosk.open('Settings', 'Network');
    await expect(main).toContainText('192.168.1.42');
    await kiosk.tap('Test the connection');
    await kiosk.tap('Start the test');
    await expect(main.getByRole('status')).toHaveText('1 warning');
    await expect(main.getByRole('tabpanel', { name: 'Link' })).toContainText(
      'This demo has no network adapter eth0: the network pages show sample data for it.',
    );
    await kiosk.tap('Back');

    await kiosk.tap('Change the address');
    await kiosk.choose('Address setting', 'Fixed');
    await kiosk.tap('IP address');
    await expect(kiosk.page.getByRole('group', { name: 'On-screen keyboard' })).toHaveCount(0);
    for (const key of '192.0.2.7') await kiosk.tap(key === '.' ? /^Point$/ : new RegExp(`^${key}$`));
    await kiosk.tap('OK');
    await expect(kiosk.button('IP address')).toContainText('192.0.2.7');
    await kiosk.tap('Back');
    await kiosk.tap('Discard');

    await expect(main).toContainText('This demo has no network adapter eth0: this page shows sample data for it.');

    await kiosk.tap('Wi-Fi', 'tab');
    await expect(main).toContainText('This demo has no network adapter wlan0: this page shows sample data for it.');
    await expect(main).toContainText('Connected');
    await expect(main).toContainText('No other Wi-Fi network in range');
    await expect(main).not.toContainText('No Wi-Fi network in range');
  });
});

test.describe('in German, on a cabinet without a UV lamp and with a USB drive that holds no update', () => {
  const drive = '/media/stick';
  test.beforeEach(() => void mkdirSync(drive, { recursive: true }));
  test.afterEach(() => rmSync(drive, { recursive: true }));

  test('every screen names only what the cabinet has, in German, and says why a figure is missing', async ({
    kiosk,
    remote,
    cabinet,
  }, info) => {
    for (const screen of [kiosk, remote]) await screen.speak('de-DE');
    const text = kiosk.text;
    const pin = cabinet.servicePin();

    // The panel's processor has no thermometer here, which the LAN bar says in words.
    await expect(remote.page.getByRole('complementary')).toContainText(`· ${text('reading.none')}`);

    await kiosk.tap(text('menu.title'));
    await kiosk.tap(text('menu.service'), 'tab');
    await expect(kiosk.button(text('screen.counters'))).toContainText(text('counters.hint.steamPot'));
    await kiosk.tap(text('screen.update'));
    await kiosk.press(pin);
    await expect(kiosk.find('tab', text('update.usb'))).toHaveAttribute('aria-selected', 'true');
    await expect(kiosk.page.getByRole('main')).toContainText(text('update.noDrive'));

    await kiosk.open(text('menu.information'), text('screen.graphs'));
    await expect(kiosk.page.getByRole('tab', { name: /^7\sTg\.$/ })).toBeVisible();
    await expect(kiosk.page.getByRole('tab', { name: /\sd$/ })).toHaveCount(0);

    await kiosk.open(text('menu.programs'), text('screen.storagePrograms'));
    await kiosk.tap('Retarding');
    await expect(kiosk.find('tab', text('section.heaters'))).toBeVisible();
    await expect(kiosk.page.getByRole('main')).not.toContainText(/UV/);
    await kiosk.page.screenshot({ path: info.outputPath('storage-program.png') });
  });
});
