import { mkdirSync } from 'node:fs';
import { kioskUrl } from './support/cabinet';
import type { Screen } from './support/screen';
import { expect, test } from './support/test';

test('the lock holds through a reload, and opens with its PIN or the Service PIN', async ({ kiosk, cabinet }) => {
  const unlockWith = async (pin: string) => {
    await kiosk.hold(kiosk.button('Locked'), () => expect(kiosk.dialog('Unlock')).toBeVisible());
    await kiosk.press(pin);
  };
  const servicePin = cabinet.servicePin();
  const [pin, wrongPin] = ['2468', '1357', '9753'].filter((candidate) => candidate !== servicePin) as [string, string];

  await kiosk.open('Settings', 'Screen');
  await kiosk.tap('Screen lock', 'tab');
  await kiosk.tap('Set a PIN');
  await kiosk.press(pin + pin);
  await kiosk.save();
  await expect.poll(() => cabinet.read('data/config.toml')).toContain('userLockPin = "pbkdf2-sha256$');

  await kiosk.tap('Menu');
  await kiosk.tap('Lock the screen');
  await expect(kiosk.card('Temperature')).toBeVisible();
  await expect(kiosk.button('Standby')).toHaveCount(0);
  await unlockWith(wrongPin);
  await expect(kiosk.dialog('Unlock')).toContainText('Wrong PIN');
  await kiosk.press(pin);
  await expect(kiosk.button('Standby')).toBeVisible();

  await kiosk.page.reload();
  await unlockWith(servicePin);
  await expect(kiosk.button('Standby')).toBeVisible();
});

test('a lost service leaves no stale reading, and the page recovers by itself', async ({
  kiosk,
  cabinet,
  expectedErrors,
}) => {
  expectedErrors.push(/WebSocket connection to .* failed/);
  await expect(kiosk.card('Temperature')).toContainText(/\d\.\d\s*°C/);

  await cabinet.stop();
  await expect(kiosk.card('Temperature')).toContainText(/–\s*No contact/);
  await expect(kiosk.page.getByText('No contact with the controller')).toBeVisible();

  await cabinet.start();
  await kiosk.enter('Temperature set point', '7');
  await expect(kiosk.button('Temperature set point')).toContainText('7');
});

test('a hung service leaves no stale reading on the panel or a LAN browser, and both recover', async ({
  kiosk,
  remote,
  cabinet,
}) => {
  const temperatures = [kiosk, remote].map((screen) => screen.card('Temperature'));
  for (const temperature of temperatures) await expect(temperature).toContainText(/\d\.\d\s*°C/);

  // Its sockets stay open, so only the silence tells. The panel misses its heartbeat, a LAN browser its pong.
  cabinet.hang(true);
  const hungAt = Date.now();
  for (const [screen, limitMs] of [
    [kiosk, 15_000],
    [remote, 45_000],
  ] as const) {
    const temperature = screen.card('Temperature');
    await expect(temperature).toContainText(/–\s*No contact/, { timeout: hungAt + limitMs - Date.now() });
    await expect(temperature).not.toContainText(/\d\.\d|Not controlled/);
    await expect(screen.page.getByRole('banner')).toContainText('No contact');
    await screen.page.screenshot({ path: test.info().outputPath(`no-contact-${limitMs}.png`) });
  }

  cabinet.hang(false);
  for (const temperature of temperatures) await expect(temperature).toContainText(/\d\.\d\s*°C/);
  await kiosk.enter('Temperature set point', '7');
  await expect(remote.button('Temperature set point')).toContainText('7');
});

test.describe('with the records in memory and an automatic program running', () => {
  test.use({ prepare: { files: (cabinet) => void mkdirSync(cabinet.path('data/morva.db')) } });

  for (const locale of ['en-GB', 'de-DE']) {
    test(`${locale}: a hung service leaves nothing of the program live and no command to give, on the panel and a LAN browser`, async ({
      kiosk,
      remote,
      cabinet,
    }, info) => {
      const screens = [kiosk, remote];
      for (const screen of screens) if (locale !== 'en-GB') await screen.speak(locale);
      const text = kiosk.text;
      const commands = ['auto.nextPhase', 'auto.restart', 'auto.stop'].map((key) => text(key));
      const bakeOf = (screen: Screen) => screen.card(text('bake.ready'));
      const recordsLost = text('alarm.901.advice');
      await kiosk.switchTo(text('mode.auto'));
      await kiosk.tap(text('prompt.start.now'));
      for (const screen of screens) {
        await expect(bakeOf(screen).getByRole('progressbar')).toBeVisible();
        await expect(bakeOf(screen)).toContainText(text('auto.next').replace(/\{name\}.*/, ''));
        // One message in one tone: the alarm and the line on the main view say the same, in amber.
        await expect(screen.page.getByRole('alert')).toContainText(recordsLost);
        await expect(screen.page.getByRole('banner').locator('[data-tone=warning]')).toContainText(text('alarm.901'));
        await expect(screen.page.locator('[data-tone=alarm]')).toHaveCount(0);
        for (const command of commands) await expect(screen.button(command)).toBeEnabled();
        await expect.poll(() => screen.flaws()).toEqual([]);
      }
      await kiosk.page.screenshot({ path: info.outputPath(`running-${locale}.png`) });

      // Its sockets stay open, so only the silence tells. The panel misses its heartbeat, a LAN browser its pong.
      cabinet.hang(true);
      const hungAt = Date.now();
      for (const [screen, limitMs] of [
        [kiosk, 15_000],
        [remote, 45_000],
      ] as const) {
        const bake = bakeOf(screen);
        await expect(bake).toContainText(text('reading.offline'), { timeout: hungAt + limitMs - Date.now() });
        await expect(bake.getByRole('progressbar')).toHaveCount(0);
        await expect(bake).not.toContainText(/\d:\d\d/);
        await expect(bake).not.toContainText(text('auto.next').replace(/\{name\}.*/, ''));
        await expect(screen.page.getByText(text('timeline.now'), { exact: true })).toHaveCount(0);
        await expect(screen.page.locator('[aria-current=step]')).toHaveCount(0);
        await expect(screen.page.getByText(recordsLost)).toHaveCount(0);
        for (const command of [...commands, text('shell.light')]) await expect(screen.button(command)).toBeDisabled();
        await expect.poll(() => screen.flaws()).toEqual([]);
        await screen.page.screenshot({ path: info.outputPath(`hung-${locale}-${limitMs}.png`) });
      }

      cabinet.hang(false);
      for (const screen of screens) {
        await expect(bakeOf(screen).getByRole('progressbar')).toBeVisible();
        for (const command of commands) await expect(screen.button(command)).toBeEnabled();
      }
    });
  }
});

test.describe('left alone', () => {
  test.use({ prepare: { files: (cabinet) => cabinet.configure('userIdleTimeout = 5') } });

  test('the panel closes its dialogs, returns to the main view and tells the service', async ({ kiosk, cabinet }) => {
    await kiosk.open('Settings', 'Timer settings');
    await kiosk.tap('Sound');
    await expect(kiosk.button('Temperature set point')).toBeVisible();
    await cabinet.logged('User idle started');
    await kiosk.tap('Timers', 'tab');
    await cabinet.logged('User idle ended');
  });
});

test.describe('with a database file that cannot be opened', () => {
  test.use({ prepare: { files: (cabinet) => void mkdirSync(cabinet.path('data/morva.db')) } });

  test('the main view says so in words, and the cabinet goes on', async ({ kiosk }) => {
    await expect(kiosk.button('Records kept in memory only')).toBeVisible();
    await expect(kiosk.page.getByRole('alert')).toContainText('Graphs and log from this start on are lost');
    await expect(kiosk.card('Temperature')).toContainText(/\d\.\d\s*°C/);
    await kiosk.enter('Temperature set point', '5');
    await expect(kiosk.button('Temperature set point')).toContainText('5');
  });
});

test('a burst of touches has the touch controller reset', async ({ kiosk, cabinet }) => {
  await kiosk.page.evaluate(() => {
    for (let i = 0; i < 25; i++) document.body.dispatchEvent(new PointerEvent('pointerdown', { pointerType: 'touch' }));
  });
  await cabinet.logged('Crazy touch detected');
});

test('the kiosk shell hears once that the page is ready, and keeps hearing that it is alive', async ({
  page,
  cabinet: _,
}) => {
  const heard: string[] = [];
  await page.exposeFunction('hear', (message: string) => heard.push(message));
  await page.goto(`${kioskUrl}app.webmanifest`);
  await page.setContent(`<script>onmessage = (event) => hear(event.data)</script><iframe src="${kioskUrl}"></iframe>`);
  await expect.poll(() => heard.filter((message) => message === 'morva:alive').length).toBeGreaterThan(1);
  await expect.poll(() => heard.filter((message) => message === 'morva:ready')).toHaveLength(1);
});
