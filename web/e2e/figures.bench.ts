import { kioskUrl } from './support/cabinet';
import { expect, test } from './support/test';

const median = (samples: number[]) => samples.toSorted((a, b) => a - b)[Math.floor(samples.length / 2)] ?? NaN;

/** Notes when the frame is drawn that first shows a temperature. */
function watchForFirstView() {
  new MutationObserver((_, observer) => {
    if (!/\d/.test(document.querySelector('main output')?.textContent ?? '')) return;
    observer.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => performance.mark('first view')));
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

test('first view', async ({ kiosk: _, browser }) => {
  const samples = [];
  for (let run = 0; run < 5; run++) {
    const page = await browser.newPage();
    const devtools = await page.context().newCDPSession(page);
    await devtools.send('Emulation.setCPUThrottlingRate', { rate: 4 });
    await page.addInitScript(watchForFirstView);
    await page.goto(kioskUrl);
    const mark = await page.waitForFunction(() => performance.getEntriesByName('first view')[0]?.startTime, null, {
      polling: 500,
    });
    const bytes = await page.evaluate(() =>
      (performance.getEntriesByType('resource') as PerformanceResourceTiming[])
        .filter(({ name }) => /\.(js|css)$/.test(name))
        .reduce((sum, { encodedBodySize }) => sum + encodedBodySize, 0),
    );
    samples.push({ ms: Number(await mark.jsonValue()), bytes });
    await page.close();
  }
  const kilobytes = median(samples.map(({ bytes }) => bytes)) / 1000;
  const ms = median(samples.map((sample) => sample.ms));
  console.log(`first view: ${kilobytes.toFixed(0)} KB of compressed script and style (target: at most 150)`);
  console.log(`first view, empty cache, CPU throttled four times: ready in ${ms.toFixed(0)} ms (target: at most 1000)`);
});

test('heap', async ({ kiosk }) => {
  const devtools = await kiosk.page.context().newCDPSession(kiosk.page);
  const heapBytes = async () => {
    await devtools.send('HeapProfiler.collectGarbage');
    return (await devtools.send('Runtime.getHeapUsage')).usedSize;
  };

  /** Twenty changes of screen, ending where they began. */
  async function tour() {
    const stops = {
      Information: ['Graphs', 'Log', 'Alarms', 'Inputs'],
      Settings: ['Screen', 'Alarm settings'],
      Programs: ['Baking schedule', 'Automatic programs'],
    };
    for (const [group, screens] of Object.entries(stops)) for (const screen of screens) await kiosk.open(group, screen);
    await kiosk.tap('Overnight rolls');
    await kiosk.tap('Main view');
    await kiosk.tap('Equipment', 'tab');
    await kiosk.tap('Overview', 'tab');
    await expect(kiosk.card('Temperature')).toBeVisible();
  }

  await tour();
  const early = await heapBytes();
  for (let round = 1; round < 10; round++) await tour();
  const late = await heapBytes();
  const megabytes = (bytes: number) => `${(bytes / 1e6).toFixed(2)} MB`;
  const growth = ((late / early - 1) * 100).toFixed(1);
  console.log(
    `heap after 20 screen changes ${megabytes(early)}, after 200 ${megabytes(late)}: ${growth} % more (target: at most 10)`,
  );
});
