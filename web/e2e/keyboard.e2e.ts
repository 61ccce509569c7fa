import { expect, test } from './support/test';

/**
 * Renamed with the on-screen keyboard alone: keys as the panel shows them (⇧ for Shift), then the word from the bar
 * where the language offers words.
 */
const cases = [
  { locale: 'ko-KR', keys: 'ㅅㅣㄱ⇧ㅃㅏㅇ', name: '식빵', candidate: false },
  { locale: 'ja-JP', keys: 'shokupann', name: '食パン', candidate: true },
  { locale: 'zh-CN', keys: 'mianbao', name: '面包', candidate: true },
];

for (const { locale, keys, name, candidate } of cases) {
  test(`${locale}: a program is named ${name} on the panel's keyboard`, async ({ kiosk }) => {
    await kiosk.speak(locale);
    const { text } = kiosk;
    const openList = () => kiosk.open(text('menu.programs'), text('screen.storagePrograms'));
    await openList();
    await kiosk.page.getByRole('main').getByRole('button').first().tap();

    await kiosk.tap(text('program.name'));
    const field = kiosk.page.getByRole('dialog').getByRole('textbox');
    for (let left = (await field.inputValue()).length; left > 0; left--) await kiosk.tap(text('keypad.backspace'));
    await expect(field).toHaveValue('');
    for (const key of keys) {
      if (key === '⇧') await kiosk.tap(text('keyboard.shift'));
      else await kiosk.tap(new RegExp(`^${key}$`));
    }
    if (candidate) await kiosk.tap(new RegExp(`^${name}$`), 'option');
    await expect(field).toHaveValue(name);
    await kiosk.tap(new RegExp(`^${text('action.ok')}$`));
    await kiosk.tap(text('action.save'));
    await expect(kiosk.button(text('action.save')).and(kiosk.page.locator(':enabled'))).toHaveCount(0);

    // What the service answers to a browser that has just come.
    await kiosk.page.reload();
    await openList();
    await expect(kiosk.button(name)).toBeVisible();
  });
}

test('the letter keyboard replaces a text that was not touched, clears it, and erases while Erase is held', async ({
  kiosk,
}) => {
  await kiosk.open('Programs', 'Storage programs');
  await kiosk.tap('Retarding');
  await kiosk.tap('Name');
  const field = kiosk.page.getByRole('dialog').getByRole('textbox');
  await expect(field).toHaveValue('Retarding');
  await kiosk.press('Cold');
  await expect(field).toHaveValue('Cold');
  await kiosk.tap('Erase');
  await expect(field).toHaveValue('Col');

  await kiosk.tap('Clear');
  await expect(field).toHaveValue('');
  await kiosk.press('overnight dough');
  await kiosk.hold(kiosk.button('Erase'), () => expect(field).toHaveValue(''));
});
