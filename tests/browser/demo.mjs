// For the demo: headless Chromium adds a page of a local site through the extension and
// zantro-host.exe on Wine, in the prefix and with the settings record that the demo made.
import fs from 'node:fs';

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
  const {reply, shown} = await z.clickInChromium(browser, worker, url);
  console.log(`reply of zantro-host.exe: ${JSON.stringify(reply)}`);
  for (const text of shown) console.log(`notification: ${text}`);
} finally {
  await browser.close();
  site.close();
  fs.rmSync(folder, {recursive: true, force: true});
}
