import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import { mkdirSync, readFileSync, readdirSync, rmSync, utimesSync } from 'node:fs';
import { connect, type Socket } from 'node:net';
import type { Locator } from '@playwright/test';
import { remoteUrl, type Cabinet } from './support/cabinet';
import { onTheBus, withModules } from './support/modules';
import type { Screen } from './support/screen';
import { expect, test } from './support/test';

const locales = ['en-GB', 'de-DE'];

/** As the records are kept when their file cannot be opened. */
const recordsInMemory = (cabinet: Cabinet) => void mkdirSync(cabinet.path('data/morva.db'));

/** The names of the buttons that a finger could press now, in the order of the page. */
function enabledButtons(screen: Screen): Promise<string[]> {
  return screen.page.evaluate(() =>
    [...document.querySelectorAll<HTMLButtonElement>('button:not([inert] *)')]
      .filter((button) => !button.disabled && button.checkVisibility())
      .map((button) => (button.ariaLabel ?? button.textContent).trim()),
  );
}

/** Whether two things on the screen overlap. */
async function overlap(one: Locator, other: Locator): Promise<boolean> {
  const [a, b] = [await one.boundingBox(), await other.boundingBox()];
  if (!a || !b) return false;
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

test.describe('with the records in memory, on two I/O modules that fall silent', () => {
  withModules.use({
    prepare: {
      files(cabinet) {
        onTheBus(cabinet);
        recordsInMemory(cabinet);
      },
    },
  });

  for (const locale of locales) {
    withModules(
      `${locale}: no screen says that the climate is controlled, and no defrost runs that nothing switches`,
      async ({ kiosk, remote, modules }, info) => {
        const screens = [kiosk, remote];
        for (const screen of screens) await screen.speak(locale);
        const text = kiosk.text;
        const defrostOf = (screen: Screen) => screen.card(text('defrost.title'));
        await expect(kiosk.card(text('reading.temperature'))).toContainText(/\d[.,]\d\s*°C/);
        // The safety chains close only once the modules are heard from.
        for (const screen of screens) await screen.tap(text('alarms.later'));
        await kiosk.hold(kiosk.button(text('defrost.start')), () =>
          expect(kiosk.button(text('defrost.stop'))).toBeVisible(),
        );

        await modules.silence(1, true);
        await modules.silence(2, true);
        for (const screen of screens) {
          await expect(screen.card(text('reading.temperature'))).toContainText(text('reading.busFault'));
          await screen.tap(text('alarms.later'));
          const activity = screen.page.getByRole('list', { name: text('activity.title') });
          await expect(activity).not.toContainText(text('defrost.title'));
          await expect(activity.getByRole('listitem').filter({ hasText: text('activity.cooling') })).toContainText('–');
          // The defrost is neither shown as running nor can it be stopped or started: nothing reaches its heaters.
          const defrost = defrostOf(screen);
          await expect(defrost).toContainText(text('reading.busFault'));
          await expect(defrost.getByRole('progressbar')).toHaveCount(0);
          await expect(defrost).not.toContainText(text('defrost.started'));
          await expect(defrost.getByRole('button', { name: text('defrost.stop') })).toBeDisabled();
          await expect(screen.button(text('shell.light'))).toBeDisabled();
          // The records are told of as they are, and nothing claims that the climate goes on as usual.
          await expect(screen.page.getByRole('main')).toContainText(text('alarm.901.advice'));
          await expect(screen.page.locator('body')).not.toContainText(/as usual|wie gewohnt/);
          await expect.poll(() => screen.flaws()).toEqual([]);
        }
        await kiosk.page.screenshot({ path: info.outputPath(`silent-${locale}.png`) });

        await modules.silence(1, false);
        await modules.silence(2, false);
        for (const screen of screens) {
          await expect(defrostOf(screen).getByRole('progressbar')).toBeVisible();
          await expect(defrostOf(screen).getByRole('button', { name: text('defrost.stop') })).toBeEnabled();
        }
        await kiosk.hold(kiosk.button(text('defrost.stop')), () =>
          expect(kiosk.button(text('defrost.start'))).toBeEnabled(),
        );

        // The module of the cooling and the evaporators' heaters alone falls silent again.
        await modules.silence(2, true);
        for (const screen of screens) {
          const defrost = defrostOf(screen);
          await expect(defrost).toContainText(text('reading.busFault'));
          await expect(defrost.getByRole('button', { name: text('defrost.start') })).toBeDisabled();
        }
      },
    );
  }
});

test.describe('with the records in memory and settings unchanged for weeks', () => {
  test.use({
    prepare: {
      files(cabinet) {
        recordsInMemory(cabinet);
        const weeksAgo = new Date(Date.now() - 40 * 86_400_000);
        for (const name of readdirSync(cabinet.path('data'), { recursive: true, encoding: 'utf8' }))
          utimesSync(cabinet.path(`data/${name}`), weeksAgo, weeksAgo);
      },
    },
  });

  for (const locale of locales) {
    test(`${locale}: a fresh backup is told as made today, and offers no recorded data that it does not hold`, async ({
      kiosk,
      remote,
      cabinet,
    }, info) => {
      const drive = '/media/usb0';
      mkdirSync(drive, { recursive: true });
      const pin = cabinet.servicePin();
      try {
        for (const screen of [kiosk, remote]) await screen.speak(locale);
        const text = kiosk.text;
        const made = new RegExp(`${text('restore.facts.written')}\\s*${text('time.today')}, \\d\\d:\\d\\d`);
        const check = async (screen: Screen, dialog: Locator, name: string) => {
          await expect(dialog).toContainText(made);
          await expect(dialog).toContainText(
            new RegExp(`${text('restore.group.log')}\\s*${text('restore.facts.noHistory')}`),
          );
          await expect(dialog.getByRole('switch', { name: text('restore.group.log'), exact: true })).toHaveCount(0);
          await expect.poll(() => screen.flaws()).toEqual([]);
          await screen.page.screenshot({ path: info.outputPath(`${locale}-${name}.png`) });
          await dialog.getByRole('button', { name: text('action.cancel') }).tap();
        };

        // On the panel, from a USB drive.
        await kiosk.open(text('menu.service'), text('screen.backup'));
        await kiosk.press(pin);
        await kiosk.tap(text('backup.save'));
        await expect(kiosk.page.getByRole('status').filter({ hasText: /\S/ })).toContainText(text('backup.noHistory'));
        await kiosk.open(text('menu.service'), text('screen.restore'));
        const [file = ''] = readdirSync(drive);
        await kiosk.tap(file.replace(/\.zip$/, ''));
        await check(kiosk, kiosk.page.getByRole('dialog'), 'usb');

        // On the bakery's network, a download uploaded again.
        await remote.open(text('menu.service'), text('screen.backup'));
        await remote.press(pin);
        const downloading = remote.page.waitForEvent('download');
        await remote.tap(text('export.download'));
        const backup = readFileSync(await (await downloading).path());
        await remote.open(text('menu.service'), text('screen.restore'));
        await remote.tap(text('restore.upload'), 'tab');
        const choosing = remote.page.waitForEvent('filechooser');
        await remote.tap(text('restore.upload.action'));
        await (await choosing).setFiles({ name: 'bakery.zip', mimeType: 'application/zip', buffer: backup });
        await check(remote, remote.page.getByRole('dialog'), 'upload');
      } finally {
        rmSync(drive, { recursive: true });
      }
    });
  }
});

test.describe('waiting for the dough at the end of pre-cooling', () => {
  test.use({
    prepare: {
      files(cabinet) {
        recordsInMemory(cabinet);
        // Cold enough at once, on a bake three days ahead.
        const program = 'data/programs/auto/A1.toml';
        cabinet.write(program, cabinet.read(program).replace('pre_cooling = {t = -8.0,', 'pre_cooling = {t = 12.0,'));
        cabinet.scheduleBakeInThreeDays(43200);
      },
    },
  });

  for (const locale of locales) {
    test(`${locale}: the strip leaves the program in sight, only the panel loads the dough, and out of contact nothing is live or can be given`, async ({
      kiosk,
      remote,
      cabinet,
    }, info) => {
      const screens = [kiosk, remote];
      for (const screen of screens) await screen.speak(locale);
      const text = kiosk.text;
      const stripOf = (screen: Screen) => screen.page.locator('section[aria-labelledby=prompt-beside]');
      await kiosk.switchTo(text('mode.auto'));
      await kiosk.tap(text('prompt.start.now'));

      for (const screen of screens) {
        const strip = stripOf(screen);
        await expect(strip).toContainText(text('prompt.loadDough'));
        const main = screen.page.getByRole('main');
        const now = main.getByText(text('timeline.now'), { exact: true });
        await expect(now).toBeVisible();
        // The marks of now and of the bake cover no phase's name nor temperature, and the curve has room to be drawn.
        const bake = main.getByText(text('timeline.bakeAt').replace(/\{time\}.*/, '')).last();
        const curve = main.getByRole('img', { name: text('timeline.curve') });
        const words = [
          ...(await main.getByRole('listitem').locator('strong').all()),
          ...(await curve.locator('text').all()),
        ];
        for (const word of words) {
          for (const mark of [now, bake])
            expect(await overlap(mark, word), `${await word.textContent()} under a mark`).toBe(false);
        }
        const drawn = await curve.locator('polyline.planned').evaluateAll((lines) => {
          const boxes = lines.map((line) => line.getBoundingClientRect()).filter((box) => box.width > 0);
          return Math.max(...boxes.map((box) => box.bottom)) - Math.min(...boxes.map((box) => box.top));
        });
        // From the coldest phase to proofing, in a rise that the eye can follow.
        expect(drawn).toBeGreaterThanOrEqual(40);
        const card = await main.getByRole('region').last().boundingBox();
        expect((card?.y ?? 0) + (card?.height ?? 0)).toBeLessThanOrEqual(800);
        await expect.poll(() => screen.flaws()).toEqual([]);
        await screen.page.screenshot({ path: info.outputPath(`${locale}-strip-${screens.indexOf(screen)}.png`) });
      }
      await expect(stripOf(kiosk).getByRole('button', { name: text('action.continue') })).toBeEnabled();
      await expect(stripOf(remote).getByRole('button')).toHaveCount(0);
      await expect(stripOf(remote)).toContainText(text('prompt.onThePanel'));

      // Its sockets stay open, so only the silence tells. The panel misses its heartbeat, a LAN browser its pong.
      cabinet.hang(true);
      for (const screen of screens) {
        const strip = stripOf(screen);
        await expect(strip).toContainText(text('reading.offline'), { timeout: 45_000 });
        await expect(strip).not.toContainText(text('prompt.loadDough'));
        await expect(strip).not.toContainText(/\d:\d\d/);
        // Of every button on the screen, only those that stay on the page itself can be pressed.
        const local = ['shell.home', 'menu.title', 'slide.overview', 'slide.timers', 'slide.equipment', 'help.title'];
        expect(await enabledButtons(screen)).toEqual(local.map(text));
        await expect.poll(() => screen.flaws()).toEqual([]);
        await screen.page.screenshot({ path: info.outputPath(`${locale}-no-contact-${screens.indexOf(screen)}.png`) });
      }

      cabinet.hang(false);
      await expect(stripOf(kiosk).getByRole('button', { name: text('action.continue') })).toBeEnabled();
      await stripOf(kiosk)
        .getByRole('button', { name: text('action.continue') })
        .tap();
      for (const screen of screens) await expect(stripOf(screen)).toHaveCount(0);
    });
  }
});

/** A WebSocket that holds its place and says nothing, from an address of its own or the LAN browser's. */
class Holder {
  answer = '';

  private constructor(readonly socket: Socket) {}

  /** Once the cabinet has let it in, refused it, or closed it. */
  static async open(from: string): Promise<Holder> {
    const host = new URL(remoteUrl()).host;
    if (!from.startsWith('127.')) execFileSync('ip', ['address', 'replace', `${from}/32`, 'dev', 'lo']);
    const socket = connect({ host: host.split(':')[0], port: Number(host.split(':')[1]), localAddress: from });
    const holder = new Holder(socket);
    socket.setEncoding('utf8');
    socket.on('data', (text) => (holder.answer += text));
    socket.on('error', () => {});
    await once(socket, 'connect');
    const key = randomBytes(16).toString('base64');
    socket.write(
      `GET /ws HTTP/1.1\r\nHost: ${host}\r\nOrigin: http://${host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
        `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`,
    );
    await expect.poll(() => holder.answer.includes('\r\n\r\n') || socket.readableEnded).toBe(true);
    return holder;
  }

  get held(): boolean {
    return this.answer.startsWith('HTTP/1.1 101') && !this.socket.readableEnded;
  }

  close(): void {
    this.socket.destroy();
  }
}

test.describe('on a cabinet whose connections are all taken', () => {
  // Its places are half of this, which a test can fill.
  test.use({ prepare: { files: (cabinet) => void (cabinet.descriptorLimit = 300) } });

  for (const locale of locales) {
    test(`${locale}: a browser that finds no room, or whose room is taken for another, is told so and gets in once there is room`, async ({
      browser,
      browse,
      expectedErrors,
    }, info) => {
      expectedErrors.push(/WebSocket connection to .* failed/, /status of 503/);
      const lan = new URL(remoteUrl()).hostname;
      // The oldest of the LAN browser's connections, and so the first to go of that address once its others are busy.
      const page = await browse('remote');
      await page.speak(locale);
      const text = page.text;
      const crowd: Holder[] = [];
      try {
        let holder = await Holder.open(lan);
        for (; holder.held; holder = await Holder.open(lan)) crowd.push(holder);
        // Whatever it asked for, in place of a bare close.
        expect(holder.answer).toMatch(/^HTTP\/1.1 503 /);
        expect(crowd.length).toBeGreaterThan(100);

        // A tab opened anew on the browser that holds them all.
        const tab = await browser.newPage({ locale });
        await tab.goto(remoteUrl());
        const title = tab.getByRole('heading', { name: text('connection.crowded') });
        await expect(title).toBeVisible();
        await expect(tab.locator('body')).toContainText(text('connection.crowded.text'));
        await tab.screenshot({ path: info.outputPath(`${locale}-refused.png`) });

        // The panel's own connections take the LAN browser's places, until even its page's socket goes: nothing else
        // closes a page that is being served.
        const temperature = page.card(text('reading.temperature'));
        while (!(await temperature.textContent())?.includes(text('reading.offline')))
          crowd.push(await Holder.open('127.0.0.1'));
        const overlay = page.page.getByRole('status').filter({ hasText: text('connection.crowded') });
        await expect(overlay).toBeVisible();
        await expect(overlay).toContainText(text('connection.crowded.text'));
        await expect(overlay).not.toContainText(text('connection.lost.remote'));
        await page.page.screenshot({ path: info.outputPath(`${locale}-closed.png`) });

        // Once there is room, both come in by themselves.
        for (const holder of crowd.splice(-20)) holder.close();
        await expect(tab.getByRole('main')).toBeVisible({ timeout: 45_000 });
        await expect(overlay).toHaveCount(0, { timeout: 45_000 });
      } finally {
        for (const holder of crowd) holder.close();
      }
    });
  }
});
