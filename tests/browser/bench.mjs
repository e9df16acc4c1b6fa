// For script/bench: a real click on the toolbar button in headless Chromium, up to the end of
// the extension's handling, with the real host against the same click with an empty host (one
// that answers without appending), started the same way by the browser through the same
// wrapper. The two in turns, in one run, each click's end awaited; the ratio is the median of
// the rounds' ratios. Also the extension's own share of a click: from the handler's start to
// its connectNative, and from the reply to the end. Prints figures; judges nothing.
// node bench.mjs [--quick]
import fs from 'node:fs';
import path from 'node:path';

import puppeteer from 'puppeteer-core';

import * as z from './common.mjs';

const rounds = process.argv.includes('--quick') ? 3 : 50;
const folder = z.scratch('bench');
z.newDatabase(folder);
const site = await z.startSite();
const {browser, extension, worker} = await z.startChromiumForClicks(folder, puppeteer);
const wrapper = path.join(folder, 'zantro-host');
const hosts = {
  real: `${z.build}/install/zantro-host.exe`,
  empty: `${z.build}/tests/empty_host.exe`,
};

// The extension notes the moments of a click: its handler's start (it makes the entry first),
// the host's start asked for, the reply, and the end; a promise for the next end.
await worker.evaluate(() => {
  const makeEntry = entryFor, send = add, connect = chrome.runtime.connectNative;
  globalThis.moments = {};
  entryFor = (...args) => {
    moments.start = performance.now();
    return makeEntry(...args);
  };
  chrome.runtime.connectNative = (name) => {
    moments.connect = performance.now();
    const port = connect(name);
    port.onMessage.addListener(() => { moments.reply = performance.now(); });
    return port;
  };
  add = async (entry) => {
    const reply = await send(entry);
    moments.end = performance.now();
    globalThis.ended?.({...moments});
    return reply;
  };
});

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// One click with the host given, up to the extension's end; gives its moments.
async function click(page, host) {
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec ${z.runOnWine(host)}\n`, {mode: 0o755});
  const ended = worker.evaluate(() => new Promise((resolve) => { globalThis.ended = resolve; }));
  await page.triggerExtensionAction(extension);
  const moments = await ended;
  // The host that the browser started ends before the next click.
  await new Promise((resolve) => setTimeout(resolve, 200));
  return moments;
}

try {
  const page = await browser.newPage();
  await page.goto(`${site.base}/page.html`);
  const real = [], empty = [], own = [];
  for (let round = 0; round <= rounds; round++) {
    // Each round in the other order, so that neither road always follows the other.
    const order = round % 2 ? ['empty', 'real'] : ['real', 'empty'];
    const seen = {};
    for (const name of order) seen[name] = await click(page, hosts[name]);
    if (round === 0) continue; // the first warms up
    real.push(seen.real.end - seen.real.start);
    empty.push(seen.empty.end - seen.empty.start);
    own.push(seen.real.connect - seen.real.start + seen.real.end - seen.real.reply);
  }
  console.log(`toolbar click with the host, ms: ${median(real).toFixed(1)}`);
  console.log(`toolbar click with an empty host, ms: ${median(empty).toFixed(1)}`);
  console.log(`  the extension's own share, ms: ${median(own).toFixed(1)}`);
  const ratios = real.map((value, i) => value / empty[i]);
  console.log(`ratio toolbar-click-vs-empty-host-click ${median(ratios).toFixed(3)}`);
} finally {
  await browser.close();
  site.close();
  z.dropSettings();
  fs.rmSync(folder, {recursive: true, force: true});
}
