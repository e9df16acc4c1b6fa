// For script/bench: a real click on the toolbar button in headless Chromium, up to the end of
// the extension's handling, with the real host against the same click with an empty host (one
// that answers without appending), started the same way by the browser through the same
// wrapper. The two in turns, in one run, each click's end awaited; the ratio is the median of
// the rounds' ratios. Also the extension's own share of a click: from the handler's start to
// its connectNative, and from the reply to the end. Then the same click on a patrol list of
// 10,000 and of 100,000 entries against the click on an empty list, the real host on both
// sides; and a switch to another tab up to the button's state shown for it, the host asked or
// the state kept, against the same switch with the state off, up to the browser's event; and the first click after the browser
// stopped the extension's background against the next one, from the click to the entry in
// the database, in a browser that is not attached to the background. Prints figures; judges
// nothing.
// node bench.mjs [--quick]
import fs from 'node:fs';
import path from 'node:path';

import puppeteer from 'puppeteer-core';

import * as z from './common.mjs';

const rounds = process.argv.includes('--quick') ? 3 : 50;
const folder = z.scratch('bench');
z.newDatabase(folder);
const site = await z.startSite();
const database = path.join(folder, 'SarveDB.dat');
const {browser, extension, worker} =
    await z.startChromiumForClicks(folder, puppeteer, {consent: true});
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
  add = async (...args) => {
    const reply = await send(...args);
    moments.end = performance.now();
    globalThis.ended?.({...moments});
    return reply;
  };
});

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// A patrol list of that many entries, none of them the page clicked.
function list(entries) {
  const lines = [];
  for (let i = 0; i < entries; i++)
    lines.push(`Patrolled page ${i}\thttp://example.com/patrol/${i}/index.html\t1\t0\r\n`);
  return Buffer.from(lines.join(''));
}

// The lists that the clicks are made on, each written once and cut back to its size before
// each click; the database is a link to the one in use, so that no click follows a write of
// its list.
const lists = new Map();
function useList(bytes) {
  if (!lists.has(bytes.length)) {
    const file = path.join(folder, `list-${bytes.length}.dat`);
    fs.writeFileSync(file, bytes);
    lists.set(bytes.length, file);
  }
  const file = lists.get(bytes.length);
  fs.truncateSync(file, bytes.length);
  fs.rmSync(database, {force: true});
  fs.symlinkSync(file, database);
}

// One click with the host given, on the list given (empty when none), up to the extension's
// end; gives its moments.
async function click(page, host, bytes = Buffer.alloc(0)) {
  useList(bytes);
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec ${z.runOnWine(host)}\n`, {mode: 0o755});
  const ended = worker.evaluate(() => new Promise((resolve) => { globalThis.ended = resolve; }));
  await page.triggerExtensionAction(extension);
  const moments = await ended;
  // The host that the browser started ends before the next click.
  await new Promise((resolve) => setTimeout(resolve, 200));
  return moments;
}

// The first click after the background was stopped (as the browser stops an idle one), and
// the click after it, from the click to the entry's bytes in the database; with zantro's
// extension, or the floor: one whose background only sends the tab's entry to the host, with
// zantro's key, so that the host admits it. Gives the medians of the start and the click.
async function coldClicks(floor) {
  const at = z.scratch('bench-cold');
  let folder;
  if (floor) {
    folder = path.join(at, 'floor');
    fs.mkdirSync(folder);
    const {key} = JSON.parse(fs.readFileSync(path.join(z.source, 'browser', 'manifest.json')));
    fs.writeFileSync(path.join(folder, 'manifest.json'), JSON.stringify({
      manifest_version: 3, name: 'floor', version: '1', key, action: {},
      permissions: ['nativeMessaging', 'activeTab'], background: {service_worker: 'floor.js'}}));
    fs.writeFileSync(path.join(folder, 'floor.js'), `chrome.action.onClicked.addListener((tab) => {
      const port = chrome.runtime.connectNative('${z.HOST}');
      port.onMessage.addListener((reply) => 'ok' in reply && port.disconnect());
      port.postMessage({title: tab.title ?? '', url: tab.url, sw: 1, depth: 0});
    });`);
  }
  const {browser: detached, extension: added} =
      await z.startChromiumForClicks(at, puppeteer, {detached: true, extension: folder});
  const clicked = await detached.newPage();
  await clicked.goto(`${site.base}/page.html`);
  const internals = await detached.newPage();
  await internals.goto('chrome://serviceworker-internals/');
  await clicked.bringToFront();
  const toEntry = async () => {
    fs.writeFileSync(database, '');
    const start = performance.now();
    await clicked.triggerExtensionAction(added);
    while (fs.statSync(database).size === 0 && performance.now() - start < 10000)
      await new Promise((resolve) => setImmediate(resolve));
    const took = performance.now() - start;
    await new Promise((resolve) => setTimeout(resolve, 300));
    return took;
  };
  const stopped = () => internals.evaluate(async () => {
    const status = () =>
      document.querySelector('.serviceworker-running-status .value')?.textContent;
    const wait = async (state) => {
      for (let i = 0; i < 250 && status() !== state; i++)
        await new Promise((resolve) => setTimeout(resolve, 20));
    };
    await wait('RUNNING');
    document.querySelector('cr-button[data-command="stop"]')?.click();
    await wait('STOPPED');
    return status() === 'STOPPED';
  });
  try {
    const cold = [], warm = [];
    await toEntry();
    for (let round = 0; round < rounds; round++) {
      if (!(await stopped())) throw new Error('the background did not stop within 5 seconds');
      cold.push(await toEntry());
      warm.push(await toEntry());
    }
    return {start: median(cold.map((v, i) => v - warm[i])), cold: median(cold),
            warm: median(warm)};
  } finally {
    await detached.close();
    fs.rmSync(at, {recursive: true, force: true});
  }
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

  // Long lists: each click reads the whole list, then appends.
  for (const entries of [10000, 100000]) {
    const bytes = list(entries), long = [], short = [];
    for (let round = 0; round <= rounds; round++) {
      const seen = {};
      for (const name of round % 2 ? ['empty', 'long'] : ['long', 'empty'])
        seen[name] = await click(page, hosts.real, name === 'long' ? bytes : undefined);
      if (round === 0) continue;
      long.push(seen.long.end - seen.long.start);
      short.push(seen.empty.end - seen.empty.start);
    }
    console.log(`toolbar click on a list of ${entries} entries, ms: ${median(long).toFixed(1)}`);
    const ratios = long.map((value, i) => value / short[i]);
    console.log(`ratio click-${entries}-entries-vs-empty-list ${median(ratios).toFixed(3)}`);
  }
  fs.rmSync(database);

  // A switch between two tabs, the state on and off: from the switch asked for to the state
  // shown, or to the browser's event of the switch.
  const other = await browser.newPage();
  await other.goto(`${site.base}/japanese.html`);
  fs.writeFileSync(database, list(10000));
  // With the state on, the answers that the background keeps are dropped before the switch
  // (fresh), or not (kept: the state as a switch back to a tab of the window shows it).
  const [shown, plain, kept] = await worker.evaluate(async (rounds) => {
    const tabs = await Promise.all(['page', 'japanese'].map(async (name) =>
        (await chrome.tabs.query({url: `*://*/${name}.html`}))[0].id));
    const time = async (tabId, mode) => {
      const on = mode !== 'off';
      await chrome.storage.local.set({showState: on});
      await new Promise((resolve) => setTimeout(resolve, 100));
      if (mode === 'fresh') states.clear();
      const done = new Promise((resolve) => {
        if (on) {
          onStateShown = (id) => id === tabId && resolve();
        } else {
          const seen = () => (chrome.tabs.onActivated.removeListener(seen), resolve());
          chrome.tabs.onActivated.addListener(seen);
        }
      });
      const start = performance.now();
      await chrome.tabs.update(tabId, {active: true});
      await done;
      onStateShown = null;
      return performance.now() - start;
    };
    const shown = [], plain = [], kept = [];
    for (let round = 0; round <= rounds; round++) {
      const tabId = tabs[round % 2];
      const order = round % 2 ? ['off', 'kept', 'fresh'] : ['fresh', 'kept', 'off'];
      const seen = {};
      for (const mode of order) {
        await chrome.tabs.update(tabs[1 - round % 2], {active: true});
        seen[mode] = await time(tabId, mode);
      }
      if (round === 0) continue;
      shown.push(seen.fresh);
      plain.push(seen.off);
      kept.push(seen.kept);
    }
    await chrome.storage.local.set({showState: false});
    return [shown, plain, kept];
  }, rounds);
  await other.close();
  console.log(`tab switch to the button's state, the host asked, ms: ${median(shown).toFixed(1)}`);
  console.log(`tab switch to the button's state, kept, ms: ${median(kept).toFixed(1)}`);
  console.log(`tab switch with the state off, ms: ${median(plain).toFixed(1)}`);
  const switchRatio = median(shown.map((v, i) => v / plain[i]));
  console.log(`ratio switch-state-vs-switch ${switchRatio.toFixed(1)}`);
  console.log(`ratio switch-kept-state-vs-switch ${median(kept.map((v, i) => v / plain[i])).toFixed(2)}`);
  const zantro = await coldClicks(false), floor = await coldClicks(true);
  console.log(`first click after the background stopped, ms: ${zantro.cold.toFixed(1)}`);
  console.log(`the click after it, ms: ${zantro.warm.toFixed(1)}`);
  console.log(`  the background's start, ms: ${zantro.start.toFixed(1)}`);
  console.log('  the start of a background that only sends the entry, ms: ' +
              floor.start.toFixed(1));
  console.log(`ratio cold-click-vs-warm-click ${(zantro.cold / zantro.warm).toFixed(3)}`);
} finally {
  await browser.close();
  site.close();
  z.dropSettings();
  fs.rmSync(folder, {recursive: true, force: true});
}
