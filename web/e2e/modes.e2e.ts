import { expect, test } from './support/test';

test('a mode changes only when held, and both browsers follow mode, set point and light', async ({ kiosk, remote }) => {
  await expect(remote.page).toHaveTitle('Retarder-proofer (STO)');
  await kiosk.mode('Proofing').tap();
  await expect(kiosk.page.getByText('Keep the button pressed')).toBeVisible();
  await expect(kiosk.card('Storage program')).toContainText('Retarding');

  await kiosk.switchTo('Proofing');
  await expect(remote.page).toHaveTitle('Retarder-proofer (PRO)');
  await expect(remote.button('Temperature set point')).toContainText('32');

  await kiosk.tap('Temperature set point');
  await kiosk.press('46');
  await expect(kiosk.button('OK')).toBeDisabled();
  await kiosk.tap('Cancel');
  await kiosk.enter('Temperature set point', '28.5');
  await expect(remote.button('Temperature set point')).toContainText('28.5');
  await remote.card('Temperature').getByRole('button', { name: 'Raise' }).tap();
  await expect(kiosk.button('Temperature set point')).toContainText('29');

  await remote.choose('Bread and rolls', 'Croissants');
  await expect(kiosk.card('Proofing program')).toContainText('Croissants');

  await remote.switchTo('Standby');
  await expect(kiosk.button('Light')).toHaveAttribute('aria-pressed', 'false');
  await kiosk.tap('Light');
  await expect(remote.button('Light')).toHaveAttribute('aria-pressed', 'true');
});

test('a set point entered in Fahrenheit reaches the cabinet in Celsius', async ({ kiosk, remote }) => {
  await remote.open('Settings', 'Language');
  await remote.tap('English (US)', 'radio');
  await expect(remote.find('radio', 'English (US)')).toBeChecked();
  await remote.page.reload();
  await remote.enter('Temperature set point', '41');
  await expect(remote.button('Temperature set point')).toHaveAccessibleName(/: 41\s°F/);
  await expect(kiosk.button('Temperature set point')).toHaveAccessibleName(/: 5\s°C/);
});

test('a defrost is started, followed, stopped and found in the log', async ({ kiosk }) => {
  await kiosk.hold(kiosk.button('Defrost now'), () => expect(kiosk.button('Stop the defrost')).toBeVisible());
  await kiosk.hold(kiosk.button('Stop the defrost'), () => expect(kiosk.button('Defrost now')).toBeVisible());
  await kiosk.open('Information', 'Log');
  await kiosk.tap('Defrost', 'tab');
  await expect(kiosk.page.getByRole('main')).toContainText(/Defrost stopped early.*Defrost started/s);
});

test('a timer counts down in both browsers, and its prompt is answered for both', async ({ kiosk, remote }) => {
  await kiosk.tap('Timers', 'tab');
  await remote.tap('Timers', 'tab');
  await kiosk.enter('Add a timer', '5');
  await kiosk.enter('5:00', '1');
  await expect(kiosk.card('Timer 1')).toContainText('1:00');
  await remote.tap('Start');
  await expect(kiosk.button('Pause')).toBeVisible();

  await expect(kiosk.dialog('Timer 1 has finished')).toBeVisible({ timeout: 120_000 });
  await remote.tap('OK');
  await expect(kiosk.button('Start')).toBeVisible();
});

test('an alarm comes up with its advice, is acknowledged for everyone and stays in the history', async ({
  kiosk,
  remote,
}) => {
  await remote.open('Settings', 'Alarm settings');
  await remote.tap('Cabinet', 'tab');
  await remote.tap('Test alarm 1');
  await expect(remote.dialog('1 alarm')).toBeVisible();
  await expect(kiosk.dialog('1 alarm')).toContainText('Someone is testing the alarm signal');
  await expect(kiosk.dialog('1 alarm')).toContainText(/at \d+(\.\d)?\s°C and \d+\s%/);

  // Acknowledged, it has ended, and the page says that a tap raises it anew.
  const settings = remote.page.getByRole('main');
  await expect(settings).toContainText('Tap again to end it.');
  await kiosk.tap('Acknowledge');
  await expect(remote.button('Test alarm 1')).toHaveAttribute('aria-pressed', 'false');
  await expect(settings).toContainText('Raises a harmless alarm at once.');
  await expect(settings).not.toContainText('Tap again');
  await remote.tap('No alarms');
  await remote.tap('Test alarm 1');
  await expect(remote.dialog('Alarm')).toContainText('Ended');
});

test('a set point changed on the main view lasts until the program changes, as the view says', async ({ kiosk }) => {
  await expect(kiosk.card('Storage program')).toContainText(
    /Remember set points\s*A set point changed here lasts until the program changes\./,
  );
  await kiosk.enter('Temperature set point', '5');
  await expect(kiosk.button('Temperature set point')).toContainText('5');
  await kiosk.choose('Retarding', 'Frozen dough');
  await expect(kiosk.button('Temperature set point')).toContainText('−18');
  await kiosk.choose('Frozen dough', 'Retarding');
  await expect(kiosk.button('Temperature set point')).toContainText('2');
});
