import { expect, type Locator, type Page } from '@playwright/test';
import { textsOf, type Texts } from './texts';

type Name = string | RegExp;
type Role = Parameters<Page['getByRole']>[0];

/** A browser that shows the interface, worked as an operator would: by what is written on things. */
export class Screen {
  /** The texts of the language that the page speaks. */
  text: Texts = textsOf('en-GB');

  constructor(readonly page: Page) {}

  /** Makes a locale this browser's own, as the language screen does. */
  async speak(locale: string): Promise<void> {
    const texts = textsOf(locale);
    await this.page.evaluate((id) => localStorage.setItem('locale', JSON.stringify(id)), locale);
    await this.page.reload();
    await expect(this.page.locator('html')).toHaveAttribute('lang', locale);
    this.text = texts;
  }

  /** What has this role and a name that begins so, among the things that no dialog covers. */
  find(role: Role, name: Name): Locator {
    const pattern = typeof name === 'string' ? new RegExp(`^${name.replace(/[()+.?]/g, '\\$&')}`) : name;
    return this.page.getByRole(role, { name: pattern }).and(this.page.locator(':not([inert] *)'));
  }

  button(name: Name): Locator {
    return this.find('button', name);
  }

  dialog(title: Name): Locator {
    return this.find('dialog', title);
  }

  card(title: string): Locator {
    return this.page.getByRole('region', { name: title, exact: true });
  }

  mode(name: string): Locator {
    return this.page.getByRole('group', { name: this.text('shell.modes') }).getByRole('button', { name });
  }

  async tap(name: Name, role: Role = 'button'): Promise<void> {
    await this.find(role, name).first().tap();
  }

  /** Keeps a button pressed until `effect` has come about. */
  async hold(button: Locator, effect: () => Promise<void>): Promise<void> {
    await button.hover();
    await this.page.mouse.down();
    await effect();
    await this.page.mouse.up();
  }

  async switchTo(mode: string): Promise<void> {
    await this.hold(this.mode(mode), () => expect(this.mode(mode)).toHaveAttribute('aria-pressed', 'true'));
  }

  async open(group: string, screen: string): Promise<void> {
    await this.tap(this.text('menu.title'));
    await this.tap(group, 'tab');
    await this.tap(screen);
  }

  /** Presses keys of the keypad or the on-screen keyboard. */
  async press(keys: string): Promise<void> {
    const names: Record<string, string> = { '-': 'Plus or minus', '.': 'Decimal point', ' ': 'Space' };
    for (const key of keys) await this.tap(new RegExp(`^${names[key] ?? key}$`));
  }

  /** Opens a number, time or text and enters a new one. */
  async enter(field: Name, keys: string): Promise<void> {
    await this.tap(field);
    await this.press(keys);
    await this.tap('OK');
  }

  /** Opens a text and types after what it holds: the caret is put at its end first, or the keys would replace it. */
  async append(field: Name, keys: string): Promise<void> {
    await this.tap(field);
    const text = this.page.getByRole('dialog').getByRole('textbox');
    const { width, height } = (await text.boundingBox()) ?? { width: 0, height: 0 };
    await text.tap({ position: { x: width - 8, y: height / 2 } });
    await this.press(keys);
    await this.tap('OK');
  }

  async choose(field: Name, option: Name): Promise<void> {
    await this.tap(field);
    await this.tap(option, 'option');
  }

  async save(): Promise<void> {
    await this.tap('Save');
    await expect(this.button('Save').and(this.page.locator(':enabled'))).toHaveCount(0);
  }

  /** Names what a finger could not hit, an eye could not read or a keyboard could not reach. */
  flaws(): Promise<string[]> {
    return this.page.evaluate(() => {
      const flaws = [];
      for (const element of document.querySelectorAll<HTMLElement>('body *:not([inert] *, svg *)')) {
        const { width, height, right } = element.getBoundingClientRect();
        const style = getComputedStyle(element);
        const name = element.ariaLabel ?? element.textContent.trim().slice(0, 40);
        const hasText = [...element.childNodes].some((node) => node instanceof Text && node.data.trim());
        if (element.tagName === 'BUTTON' && Math.min(width, height) < 55.9) flaws.push(`small target: ${name}`);
        if (hasText && parseFloat(style.fontSize) < 16) flaws.push(`small text: ${name}`);
        // A keyboard scrolls only what has the focus, or holds something that can take it.
        const scrolls = style.overflowY === 'auto' || style.overflowY === 'scroll';
        const focusable = 'a[href], button, input, select, textarea, [tabindex]:not([tabindex="-1"])';
        if (
          scrolls &&
          element.scrollHeight > element.clientHeight + 1 &&
          element.tabIndex < 0 &&
          !element.querySelector(focusable)
        ) {
          flaws.push(`scrolls out of a keyboard's reach: ${name}`);
        }
        if (
          right > innerWidth + 1 ||
          (style.overflowX !== 'visible' && element.scrollWidth > element.clientWidth + 1)
        ) {
          flaws.push(`clipped: ${name}`);
        }
      }
      return flaws;
    });
  }
}
