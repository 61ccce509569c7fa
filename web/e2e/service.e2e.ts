import { readFileSync } from 'node:fs';
import type { Cabinet } from './support/cabinet';
import { Modules, realPorts } from './support/modules';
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
  const withModules = test.extend<{ modules: Modules }>({
    prepare: {
      files(cabinet) {
        cabinet.environment = realPorts;
        cabinet.write('data/_run-state.toml', cabinet.read('data/_run-state.toml').replace('simulate = true', ''));
      },
    },
    modules: async ({}, use) => {
      const modules = await Modules.plugIn(2);
      // The safety chains are closed while all is well.
      for (const [module, channel] of [
        [1, 2],
        [1, 3],
        [1, 4],
        [2, 3],
      ] as const) {
        await modules.setContact(module, channel, true);
      }
      await use(modules);
      await modules.unplug();
    },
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
