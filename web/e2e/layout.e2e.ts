import type { Locator } from '@playwright/test';
import type { Screen } from './support/screen';
import { expect, test } from './support/test';

/** Looks at what is shown, and then at what each of the tabs shows. */
async function inspect(screen: Screen, tabs: Locator) {
  const main = screen.page.getByRole('main');
  await expect(main).toHaveText(/\w/);
  await expect(main.getByLabel('Loading')).toHaveCount(0);
  await expect.poll(() => screen.flaws()).toEqual([]);
  for (const tab of await tabs.all()) {
    await tab.tap();
    await expect.poll(() => screen.flaws()).toEqual([]);
  }
}

for (const where of ['kiosk', 'remote'] as const) {
  test(`${where}: the main views can be read and touched`, async ({ browse }) => {
    const screen = await browse(where);
    for (const mode of ['Proofing', 'Standby', 'Storage']) {
      await screen.switchTo(mode);
      await inspect(screen, screen.page.getByRole('tab'));
    }
  });
}

// The two differ in height and in a few rows, so the screens are shared out between them; the technician's are
// walked on both, as they are commissioned on the panel and serviced from a laptop.
for (const [group, where] of [
  ['Programs', 'remote'],
  ['Settings', 'kiosk'],
  ['Information', 'remote'],
  ['Configuration', 'kiosk'],
  ['Configuration', 'remote'],
  ['Diagnostics', 'kiosk'],
  ['Diagnostics', 'remote'],
  ['Service', 'kiosk'],
  ['Service', 'remote'],
] as const) {
  test(`${where}: every screen under ${group} can be read and touched`, async ({ browse, cabinet }) => {
    const screen = await browse(where);
    const main = screen.page.getByRole('main');
    await screen.tap('Menu');
    await screen.tap(group, 'tab');
    let pin = ['Programs', 'Settings', 'Information'].includes(group) ? undefined : cabinet.servicePin();
    for (const title of await main.locator('button strong').allTextContents()) {
      await screen.tap(title);
      if (pin) await screen.press(pin);
      pin = undefined;
      await expect(screen.page.getByRole('heading', { level: 1 })).toHaveText(title);
      await inspect(screen, main.getByRole('tab'));
      if (title.endsWith(' programs')) {
        await main.getByRole('button').first().tap();
        await expect(screen.button('Delete')).toBeVisible();
        await inspect(screen, main.getByRole('tab'));
      }
      await screen.tap('Menu');
    }
  });
}
