import { test as base, expect, type Page } from '@playwright/test';
import { writeFileSync } from 'node:fs';
import { Cabinet, kioskUrl, remoteUrl } from './cabinet';
import { Screen } from './screen';

export { expect };

interface Fixtures {
  /** Changes the panel's files before the program starts. */
  prepare: { files(cabinet: Cabinet): void | Promise<void> };
  /** Console errors that a test brings about on purpose. Any other fails it. */
  expectedErrors: RegExp[];
  /** The running program. */
  cabinet: Cabinet;
  /** Opens one more browser. */
  browse(where: 'kiosk' | 'remote'): Promise<Screen>;
  /** The panel's own browser. */
  kiosk: Screen;
  /** A browser on the bakery's network. */
  remote: Screen;
}

export const test = base.extend<Fixtures>({
  prepare: [{ files() {} }, { option: true }],
  expectedErrors: ({}, use) => use([]),

  async cabinet({ prepare }, use, info) {
    const cabinet = new Cabinet();
    await prepare.files(cabinet);
    await cabinet.start();
    await use(cabinet);
    await cabinet.remove();
    if (info.status !== info.expectedStatus) writeFileSync(info.outputPath('service.log'), cabinet.log);
  },

  async browse({ browser, cabinet: _, expectedErrors }, use) {
    const errors: string[] = [];
    const pages: Page[] = [];
    await use(async (where) => {
      const page = await browser.newPage();
      pages.push(page);
      page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
      page.on('pageerror', (error) => errors.push(error.stack ?? error.message));
      await page.goto(where === 'kiosk' ? kioskUrl : remoteUrl());
      await expect(page.getByRole('main')).toBeVisible();
      return new Screen(page);
    });
    for (const page of pages) await page.close();
    expect(errors.filter((error) => !expectedErrors.some((pattern) => pattern.test(error)))).toEqual([]);
  },

  kiosk: async ({ browse }, use) => use(await browse('kiosk')),
  remote: async ({ browse }, use) => use(await browse('remote')),
});
