// The extension in headless Chromium: loaded unpacked, its host registered where Chromium
// looks for it on Linux, and what a click on its menu entry calls, on a page, a link, a link
// around an image, and with the database or the host missing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {after, before, test} from 'node:test';

import puppeteer from 'puppeteer-core';

import * as z from './common.mjs';

let browser, worker, site, database, hostManifest;
const folder = z.scratch('chromium');

before(async () => {
  database = z.newDatabase(folder);
  site = await z.startSite();
  ({browser, worker, hostManifest} = await z.startChromium(folder, puppeteer));
});

after(async () => {
  await browser?.close();
  site?.close();
  z.dropSettings();
  fs.rmSync(folder, {recursive: true, force: true});
});

function click(pagePath, info = {}) {
  return z.clickInChromium(browser, worker, site.base + pagePath, info);
}

test('the menu entry exists: its creation reported no error, and a second one is refused',
     async () => {
  assert.equal(await worker.evaluate(() => menuReady), null);
  const again = await worker.evaluate(() => new Promise((resolve) => chrome.contextMenus.create(
      {id: 'zantro', title: 'again'}, () => resolve(chrome.runtime.lastError?.message ?? null))));
  assert.match(again, /duplicate id zantro/);
});

test('pages and links become entries, byte for byte', async () => {
  const base = site.base;
  const cases = [
    {name: 'a page', path: '/page.html', info: {},
     line: z.entry('Example Domain', `${base}/page.html`)},
    {name: 'a link: its text, read from the page', path: '/page.html',
     info: {linkUrl: `${base}/linked.html`}, line: z.entry('A linked page', `${base}/linked.html`)},
    {name: 'a link around an image: its address', path: '/page.html',
     info: {linkUrl: `${base}/pictured.html`, mediaType: 'image', srcUrl: `${base}/picture.png`},
     line: z.entry(`${base}/pictured.html`, `${base}/pictured.html`)},
    {name: 'a Japanese title, in code page 932', path: '/japanese.html', info: {},
     line: z.entry('\x8f\x84\x89\xf1\x82\xcc\x8b\x4c\x98\x5e', `${base}/japanese.html`)},
    {name: 'a page without a title: its address', path: '/untitled.html', info: {},
     line: z.entry(`${base}/untitled.html`, `${base}/untitled.html`)},
  ];
  for (const c of cases) {
    fs.writeFileSync(database, '');
    const {reply, shown} = await click(c.path, c.info);
    assert.deepEqual(reply, {ok: true}, c.name);
    assert.deepEqual(shown, [], c.name);
    assert.equal(fs.readFileSync(database).toString('latin1'), c.line.toString('latin1'), c.name);
  }
});

test('a failure is told in a notification with the host\'s text', async () => {
  fs.rmSync(database);
  const {reply, shown} = await click('/page.html');
  fs.writeFileSync(database, '');
  assert.deepEqual(reply, {ok: false, error: 'failed to open SarveDB.dat'});
  assert.deepEqual(shown, ['failed to open SarveDB.dat']);
});

test('a host that is not registered says what to do', async () => {
  fs.renameSync(hostManifest, `${hostManifest}.away`);
  const {reply, shown} = await click('/page.html');
  fs.renameSync(`${hostManifest}.away`, hostManifest);
  assert.equal(reply.ok, false);
  assert.match(reply.error, /run setting -s in the install folder$/);
  assert.deepEqual(shown, [reply.error]);
  assert.deepEqual(fs.readFileSync(database), Buffer.alloc(0));
});
