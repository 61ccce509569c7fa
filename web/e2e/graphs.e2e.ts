import { script } from './support/cabinet';
import { expect, test } from './support/test';

test.use({
  prepare: {
    async files(cabinet) {
      // The program lays out the database.
      await cabinet.start();
      await cabinet.logged('Mode: ');
      await cabinet.stop();
      script('tests/support/records.py', cabinet.path('data/morva.db'));
    },
  },
});

test('the graph is read, dragged and pinched, reaches back 100 days and follows the clock', async ({ kiosk }) => {
  const readout = kiosk.page.getByRole('complementary', { name: 'Values' });
  const moment = readout.getByRole('heading');
  const chart = kiosk.page.getByRole('img', { name: 'Graphs' });
  const touch = await kiosk.page.context().newCDPSession(kiosk.page);
  const gesture = async (from: number[], to: number[]) => {
    const fingers = (positions: number[]) => positions.map((x, id) => ({ x, y: 400, id }));
    await touch.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: fingers(from) });
    await touch.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: fingers(to) });
    await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  };

  await kiosk.open('Information', 'Graphs');
  await chart.tap();
  await expect(readout).toContainText(/Temperature\s+[123](\.\d)?\s°C.*Humidity set point\s+85\s%/s);

  await gesture([260], [880]);
  await gesture([260], [880]);
  await gesture([260], [880]);
  await chart.tap();
  await expect(moment).not.toHaveText(/Today|Yesterday|No values/);
  await expect(readout).toContainText(/Humidity set point\s+85\s%/);

  await gesture([500, 560], [250, 890]);
  await gesture([500, 560], [250, 890]);
  await expect(kiosk.find('tab', /^1\sh/)).toHaveAttribute('aria-selected', 'true');

  await kiosk.tap(/^100\sd/, 'tab');
  await chart.tap({ position: { x: 100, y: 200 } });
  await expect(readout).toContainText(/Cooling\s+35\s%/);

  await kiosk.tap(/^1\sh/, 'tab');
  await expect(moment).toHaveText(/Today|Yesterday/);
  const newest = await moment.innerText();
  await expect(moment).not.toHaveText(newest, { timeout: 150_000 });
});

test('a remote browser downloads the records', async ({ remote }) => {
  await remote.open('Information', 'Graphs');
  await remote.tap('Export');
  const [download] = await Promise.all([remote.page.waitForEvent('download'), remote.tap('Download')]);
  expect(download.url()).toContain('days=7&decsep=.');
  expect(download.suggestedFilename()).toMatch(/^morva-data-.*\.zip$/);
  expect(await download.failure()).toBeNull();
});
