import type { Locator } from '@playwright/test';
import type { Screen } from './support/screen';
import { expect, test } from './support/test';

/** Looks at what is shown, and then at what each of the tabs shows. */
async function inspect(screen: Screen, tabs: Locator) {
  const main = screen.page.getByRole('main');
  await expect(main).toHaveText(/\p{L}/u);
  await expect(main.getByLabel(screen.text('state.loading'))).toHaveCount(0);
  await expect.poll(() => screen.flaws()).toEqual([]);
  for (const tab of await tabs.all()) {
    await tab.tap();
    await expect.poll(() => screen.flaws()).toEqual([]);
  }
}

async function mainViews(screen: Screen) {
  for (const mode of ['proofing', 'standby', 'storage']) {
    await screen.switchTo(screen.text(`mode.${mode}`));
    await inspect(screen, screen.page.getByRole('tab'));
  }
}

type Group = 'programs' | 'settings' | 'information' | 'configuration' | 'debugging' | 'service';
const guarded: Group[] = ['configuration', 'debugging', 'service'];

/** Every screen of a group of the menu, and for a list of programs one of its programs too. */
async function everyScreenOf(screen: Screen, group: Group, servicePin: string) {
  const main = screen.page.getByRole('main');
  const lists = ['autoPrograms', 'storagePrograms', 'proofingPrograms'].map((id) => screen.text(`screen.${id}`));
  await screen.tap(screen.text('menu.title'));
  await screen.tap(screen.text(`menu.${group}`), 'tab');
  await expect(main.locator('button strong').first()).toBeVisible();
  let pin = guarded.includes(group) ? servicePin : undefined;
  for (const title of await main.locator('button strong').allTextContents()) {
    await screen.tap(title);
    if (pin) await screen.press(pin);
    pin = undefined;
    await expect(screen.page.getByRole('heading', { level: 1 })).toHaveText(title);
    await inspect(screen, main.getByRole('tab'));
    if (lists.includes(title)) {
      await main.getByRole('button').first().tap();
      await expect(screen.button(screen.text('action.delete'))).toBeVisible();
      await inspect(screen, main.getByRole('tab'));
    }
    await screen.tap(screen.text('menu.title'));
  }
}

/**
 * The kiosk and a remote browser differ in height and in a few rows, and the long and the far-off languages in the
 * room that their words need, so the walks are shared out among them: each screen is seen in English and once more.
 * The technician's screens are walked on both, as a cabinet is commissioned on the panel and serviced from a laptop.
 */
const walks = [
  ['en-GB', 'kiosk', 'main views'],
  ['en-GB', 'remote', 'main views'],
  ['en-GB', 'remote', 'programs'],
  ['en-GB', 'kiosk', 'settings'],
  ['en-GB', 'remote', 'information'],
  ['en-GB', 'kiosk', 'configuration'],
  ['en-GB', 'remote', 'configuration'],
  ['en-GB', 'kiosk', 'debugging'],
  ['en-GB', 'remote', 'debugging'],
  ['en-GB', 'kiosk', 'service'],
  ['en-GB', 'remote', 'service'],
  ['de-DE', 'kiosk', 'settings'],
  ['fi-FI', 'kiosk', 'programs'],
  ['ru-RU', 'kiosk', 'main views'],
  ['ru-RU', 'kiosk', 'information'],
  ['ja-JP', 'kiosk', 'settings'],
  ['ja-JP', 'kiosk', 'programs'],
] as const;

for (const [locale, where, walk] of walks) {
  test(`${locale}, ${where}: ${walk === 'main views' ? 'the main views' : `every screen under ${walk}`} can be read and touched`, async ({
    browse,
    cabinet,
  }) => {
    const screen = await browse(where);
    if (locale !== 'en-GB') await screen.speak(locale);
    await (walk === 'main views' ? mainViews(screen) : everyScreenOf(screen, walk, cabinet.servicePin()));
  });
}
