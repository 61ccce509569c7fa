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

  /**
   * The heap as a whole, and without the engine's compiled code: machine code, bytecode and the feedback that guides
   * it grow as more functions turn hot, up to the size of the program, whereas a leak grows in what remains.
   */
  async function measure() {
    await devtools.send('HeapProfiler.collectGarbage');
    const { usedSize } = await devtools.send('Runtime.getHeapUsage');
    const chunks: string[] = [];
    const collect = ({ chunk }: { chunk: string }) => chunks.push(chunk);
    devtools.on('HeapProfiler.addHeapSnapshotChunk', collect);
    await devtools.send('HeapProfiler.takeHeapSnapshot');
    devtools.off('HeapProfiler.addHeapSnapshotChunk', collect);
    const { snapshot, nodes } = JSON.parse(chunks.join('')) as {
      snapshot: { meta: { node_fields: string[]; node_types: [string[]] } };
      nodes: number[];
    };
    const fields = snapshot.meta.node_fields;
    const code = snapshot.meta.node_types[0].indexOf('code');
    const [type, size] = [fields.indexOf('type'), fields.indexOf('self_size')];
    let withoutCode = 0;
    for (let node = 0; node < nodes.length; node += fields.length)
      if (nodes[node + type] !== code) withoutCode += nodes[node + size]!;
    return { heap: usedSize, withoutCode, ...(await devtools.send('Memory.getDOMCounters')) };
  }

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
  const early = await measure();
  for (let round = 1; round < 10; round++) await tour();
  const late = await measure();
  const megabytes = (bytes: number) => `${(bytes / 1e6).toFixed(2)} MB`;
  const growth = (key: 'heap' | 'withoutCode') => ((late[key] / early[key] - 1) * 100).toFixed(1);
  console.log(
    `heap after 20 screen changes ${megabytes(early.heap)}, after 200 ${megabytes(late.heap)}: ${growth('heap')} % more`,
  );
  console.log(
    `objects of script and page without compiled code after 20 screen changes ${megabytes(early.withoutCode)}, after 200 ` +
      `${megabytes(late.withoutCode)}: ${growth('withoutCode')} % more (target: at most 10)`,
  );
  console.log(
    `after 20 and 200 screen changes: ${early.nodes} and ${late.nodes} DOM nodes, ` +
      `${early.jsEventListeners} and ${late.jsEventListeners} event listeners`,
  );
});
