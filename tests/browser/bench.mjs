// For script/bench: a real click on the toolbar button in headless Chromium, up to the host's
// reply in the extension, against the same message sent by starting the host directly through the
// same wrapper; the two in turns, in one run, the ratio the median of the rounds' ratios.
// Prints figures; judges nothing.
// node bench.mjs [--quick]
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import puppeteer from 'puppeteer-core';

import * as z from './common.mjs';

const rounds = process.argv.includes('--quick') ? 3 : 30;
const folder = z.scratch('bench');
const database = z.newDatabase(folder);
const site = await z.startSite();
const {browser, extension, worker} = await z.startChromiumForClicks(folder, puppeteer);
// The wrapper notes when it starts, for both roads alike: how long the browser takes to start
// the host.
const wrapper = path.join(folder, 'zantro-host');
const starts = path.join(folder, 'starts');
fs.writeFileSync(wrapper, `#!/bin/sh\ndate +%s%N >>"${starts}"\n` +
                          `exec "${z.build}/wine-run" "${z.build}/install/zantro-host.exe"\n`);
// The extension counts the replies that it has had.
await worker.evaluate(() => {
  globalThis.replies = 0;
  const send = add;
  add = async (entry) => {
    const reply = await send(entry);
    replies++;
    return reply;
  };
});

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// A pause between the measurements, in which the host that the browser started ends.
function settle() {
  return new Promise((resolve) => setTimeout(resolve, 200));
}

// Until the extension has had one more reply.
async function replied(count) {
  while (await worker.evaluate(() => replies) === count);
}

// One message to a host started for it; gives when its reply came.
function direct(frame) {
  let replied;
  return new Promise((resolve, reject) => {
    const host = spawn(path.join(folder, 'zantro-host'), [], {stdio: ['pipe', 'pipe', 'ignore']});
    let got = Buffer.alloc(0);
    host.stdout.on('data', (data) => {
      got = Buffer.concat([got, data]);
      if (got.length >= 4 && got.length >= 4 + got.readUInt32LE(0)) {
        replied = performance.now();
        host.stdin.end();
      }
    });
    // Once it has ended, so that its end does not fall into the next measurement.
    host.on('exit', () => resolve(replied));
    host.on('error', reject);
    host.stdin.write(frame);
  });
}

try {
  const page = await browser.newPage();
  const url = `${site.base}/page.html`;
  await page.goto(url);
  const text = Buffer.from(JSON.stringify({title: 'Example Domain', url, sw: 1, depth: 0}));
  const length = Buffer.alloc(4);
  length.writeUInt32LE(text.length);
  const frame = Buffer.concat([length, text]);
  const clicks = [], launches = [], hosts = [];
  for (let round = 0; round <= rounds; round++) {
    fs.rmSync(starts, {force: true});
    const clock = performance.timeOrigin;
    let start = performance.now();
    await page.triggerExtensionAction(extension);
    await replied(round);
    const click = performance.now() - start;
    const launch = Number(fs.readFileSync(starts, 'utf8')) / 1e6 - clock - start;
    await settle();
    start = performance.now();
    const host = await direct(frame) - start;
    await settle();
    if (round === 0) continue; // the first of each warms up
    clicks.push(click);
    launches.push(launch);
    hosts.push(host);
  }
  console.log(`toolbar click up to the reply, ms: ${median(clicks).toFixed(1)}`);
  console.log(`  of which up to the host's start by the browser, ms: ${median(launches).toFixed(1)}`);
  console.log(`the host started for the message, ms: ${median(hosts).toFixed(1)}`);
  // Each round's click against its own start of the host, so that the machine's changing pace
  // falls on both sides.
  const ratios = clicks.map((click, i) => click / hosts[i]);
  console.log(`ratio toolbar-click-vs-host ${median(ratios).toFixed(3)}`);
} finally {
  await browser.close();
  site.close();
  fs.rmSync(folder, {recursive: true, force: true});
}
