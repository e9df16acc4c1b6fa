// For the demo: headless Chromium adds a page of a local site through the extension and
// zantro-host.exe on Wine, in the prefix and with the settings record that the demo made:
// from the menu entry (twice: the second time the list holds it already), and with a real
// click on the toolbar button.
import fs from 'node:fs';
import path from 'node:path';

import puppeteer from 'puppeteer-core';

import * as z from './common.mjs';

const folder = z.scratch('demo');
const site = await z.startSite();
const {browser, worker} = await z.startChromium(folder, puppeteer);
try {
  console.log(`extension ${z.CHROMIUM_ID} loaded; its menu entry: ` +
              ((await worker.evaluate(() => menuReady)) ?? 'created'));
  const url = `${site.base}/page.html`;
  console.log(`the entry chosen on ${url}, titled "Example Domain"`);
  for (const time of ['', ' again']) {
    const {reply, shown} = await z.clickInChromium(browser, worker, url);
    console.log(`reply of zantro-host.exe${time}: ${JSON.stringify(reply)}`);
    for (const text of shown) console.log(`notification: ${text.replaceAll("\n", " / ")}`);
  }
} finally {
  await browser.close();
}
const clicks = z.scratch('demo-clicks');
const {browser: clicking, extension} = await z.startChromiumForClicks(clicks, puppeteer);
try {
  const page = await clicking.newPage();
  await page.goto(`${site.base}/japanese.html`);
  console.log(`the toolbar button clicked on ${page.url()}, titled "巡回の記録"`);
  // The demo's database, C:\patrol\SarveDB.dat of its prefix.
  const database = path.join(process.env.WINEPREFIX, 'drive_c', 'patrol', 'SarveDB.dat');
  const before = fs.readFileSync(database);
  await page.triggerExtensionAction(extension);
  const added = (await z.changed(database, before)).length - before.length;
  console.log(`the entry's ${added} bytes are in the database`);
} finally {
  await clicking.close();
  site.close();
  fs.rmSync(folder, {recursive: true, force: true});
  fs.rmSync(clicks, {recursive: true, force: true});
}
