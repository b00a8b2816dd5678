// A browser without the origin private file system: Chromium started with
// the page's storage API switched off (navigator.storage.getDirectory is
// not there, in the page or in its workers), as in a browser that never
// had it. The page must say so, audit the fixtures in memory with the check
// driver's figures, and keep nothing after a reload.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  assertOracleFigures, audit, fixtureOracle, launch, newProfile, openPage, removeProfiles, serve,
} from './page_browser.mjs';

const kNoOpfs = '--disable-blink-features=FileSystemAccessOriginPrivate';

let server;
let browser;
let page;

before(async () => {
  server = await serve();
  browser = await launch(newProfile(), [kNoOpfs]);
  page = await openPage(browser, server.origin);
});

after(async () => {
  await browser?.close();
  server?.close();
  removeProfiles();
});

test('without OPFS the page says it works in memory, and a whole audit of the fixtures shows the right figures', async () => {
  assert.equal(await page.evaluate(() => typeof navigator.storage.getDirectory), 'undefined', 'the switch took effect');
  assert.equal(await page.evaluate(() => document.body.dataset.storage), 'memory');
  assert.match(await page.$eval('#storage-status', (e) => e.textContent),
    /^This browser gives the page no private file storage \(OPFS\)\. This audit works in memory only and is gone when the page closes\.$/);
  await audit(page, 'payroll-2026-sample.csv');
  const f = await assertOracleFigures(page, fixtureOracle());
  assert.equal(f['adds-up'], 'Check: 34 + 0 + 2 + 4 = 40, the rows read ✓');
  assert.deepEqual(page.errors ?? [], []);
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  assert.equal(await page.$eval('#summary', (e) => e.hidden), true, 'nothing is kept after a reload');
});
