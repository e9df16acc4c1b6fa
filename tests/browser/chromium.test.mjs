// The extension in headless Chromium: loaded unpacked, its host registered where Chromium
// looks for it on Linux. What a click on its menu entry, its toolbar button (a real click) and
// its shortcut call, on pages and links; failures told in English and in Japanese; the first
// run with and without the host; and the options page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import puppeteer from 'puppeteer-core';

import * as z from './common.mjs';

let browser, worker, site, database, hostManifest;
const folder = z.scratch('chromium');
const optionsUrl = `chrome-extension://${z.CHROMIUM_ID}/options.html`;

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

function optionsPages(inBrowser) {
  return inBrowser.targets().filter((t) => t.url() === optionsUrl);
}

async function openOptions(inBrowser) {
  const page = await inBrowser.newPage();
  await page.goto(optionsUrl);
  return page;
}

test('the menu entry exists: its creation reported no error, and a second one is refused',
     async () => {
  assert.equal(await worker.evaluate(() => menuReady), null);
  const again = await worker.evaluate(() => new Promise((resolve) => chrome.contextMenus.create(
      {id: 'zantro', title: 'again'}, () => resolve(chrome.runtime.lastError?.message ?? null))));
  assert.match(again, /duplicate id zantro/);
});

test('installed with the host there and the database fine, it opens nothing', async () => {
  assert.equal(await worker.evaluate(() => firstRun), false);
  assert.deepEqual(optionsPages(browser), []);
});

test('pages and links become entries, byte for byte', async () => {
  const base = site.base;
  const cases = [
    {name: 'a page', path: '/page.html', info: {}, title: 'Example Domain',
     line: z.entry('Example Domain', `${base}/page.html`)},
    {name: 'a link: its text, read from the page', path: '/page.html',
     info: {linkUrl: `${base}/linked.html`}, title: 'A linked page',
     line: z.entry('A linked page', `${base}/linked.html`)},
    {name: 'a link around an image: its address', path: '/page.html',
     info: {linkUrl: `${base}/pictured.html`, mediaType: 'image', srcUrl: `${base}/picture.png`},
     title: `${base}/pictured.html`, line: z.entry(`${base}/pictured.html`, `${base}/pictured.html`)},
    {name: 'a text link after a picture link to the same address: its text', path: '/shop.html',
     info: {linkUrl: `${base}/first.html`}, title: 'Picture first',
     line: z.entry('Picture first', `${base}/first.html`)},
    {name: 'a picture link after a text link to the same address: its address',
     path: '/shop.html',
     info: {linkUrl: `${base}/second.html`, mediaType: 'image', srcUrl: `${base}/picture.png`},
     title: `${base}/second.html`, line: z.entry(`${base}/second.html`, `${base}/second.html`)},
    {name: 'a Japanese title, in code page 932', path: '/japanese.html', info: {},
     title: '巡回の記録',
     line: z.entry('\x8f\x84\x89\xf1\x82\xcc\x8b\x4c\x98\x5e', `${base}/japanese.html`)},
    {name: 'a page without a title: its address', path: '/untitled.html', info: {},
     title: `${base}/untitled.html`, line: z.entry(`${base}/untitled.html`, `${base}/untitled.html`)},
    {name: 'a WAVE DASH as 81 60, a heart replaced and told', path: '/hours.html', info: {},
     title: '営業 10時\u301c18時 \u2665', replaced: 1,
     line: z.entry('\x89\x63\x8b\xc6 10\x8e\x9e\x81\x60' + '18\x8e\x9e ?', `${base}/hours.html`)},
  ];
  for (const c of cases) {
    fs.writeFileSync(database, '');
    const {reply, shown} = await click(c.path, c.info);
    assert.deepEqual(reply, c.replaced ? {ok: true, replaced: c.replaced} : {ok: true}, c.name);
    // The button of a new extension is not on the toolbar: a notification names the page.
    const lost = c.replaced ? '\nSome characters were written as ?' : '';
    assert.deepEqual(shown, [`Added to the patrol list\n${z.oneLine(c.title)}${lost}`], c.name);
    assert.equal(fs.readFileSync(database).toString('latin1'), c.line.toString('latin1'), c.name);
  }
});

test('another menu item is not the extension\'s: nothing is sent or written', async () => {
  fs.writeFileSync(database, '');
  const {reply, shown} = await click('/page.html', {menuItemId: 'other'});
  assert.equal(reply, null);
  assert.deepEqual(shown, []);
  assert.deepEqual(fs.readFileSync(database), Buffer.alloc(0));
});

test('the shortcut\'s command adds the page shown; another command does nothing', async () => {
  const page = await browser.newPage();
  await page.goto(`${site.base}/japanese.html`);
  fs.writeFileSync(database, '');
  const replies = await worker.evaluate(async (url) => {
    const [tab] = await chrome.tabs.query({url});
    return [await onCommand('add-page', tab), await onCommand('other', tab)];
  }, page.url());
  await page.close();
  assert.deepEqual(replies, [{ok: true}, null]);
  assert.equal(fs.readFileSync(database).toString('latin1'),
               z.entry('\x8f\x84\x89\xf1\x82\xcc\x8b\x4c\x98\x5e', `${site.base}/japanese.html`)
                   .toString('latin1'));
});

// The user's choices as the options page stores them.
function choose(choices) {
  return worker.evaluate((choices) => chrome.storage.local.set(choices), choices);
}

test('a page already in the list: no second entry on any road, unless the user chose that',
     async () => {
  const page = `${site.base}/page.html`, linked = `${site.base}/linked.html`;
  const listed = z.entry('Example Domain', page).toString('latin1') +
                 z.entry('A linked page', `${linked}`).toString('latin1');
  const roads = [
    {name: 'the menu on the page', run: () => click('/page.html'), title: 'Example Domain',
     line: 1},
    {name: 'the menu on a link', run: () => click('/page.html', {linkUrl: linked}),
     title: 'A linked page', line: 2},
    {name: 'the menu on a link to the page with a #fragment',
     run: () => click('/page.html', {linkUrl: `${page}#top`}), title: '', line: 1},
    {name: 'the shortcut', run: async () => {
      const tab = await browser.newPage();
      await tab.goto(page);
      const result = await worker.evaluate(async (url) => {
        const [tab] = await chrome.tabs.query({url});
        shown.length = 0;
        return {reply: await onCommand('add-page', tab), shown: [...shown]};
      }, page);
      await tab.close();
      return result;
    }, title: 'Example Domain', line: 1},
  ];
  for (const road of roads) {
    fs.writeFileSync(database, listed, 'latin1');
    const {reply, shown} = await road.run();
    assert.deepEqual(reply, {ok: false, code: 'already-listed', line: road.line,
                             error: 'already listed in SarveDB.dat'}, road.name);
    assert.equal(shown.length, 1, road.name);
    assert.match(shown[0], new RegExp(`^Already in the list: line ${road.line}\n.*\n` +
                                      'Not added again\\. The options can let such pages be ' +
                                      'added too\\.$'), road.name);
    if (road.title) assert.ok(shown[0].includes(`\n${road.title}\n`), road.name);
    assert.equal(await worker.evaluate(() => chrome.action.getBadgeText({})), 'IN', road.name);
    assert.equal(fs.readFileSync(database).toString('latin1'), listed, road.name);
  }

  await choose({again: true});
  try {
    fs.writeFileSync(database, listed, 'latin1');
    const {reply, shown} = await click('/page.html');
    assert.deepEqual(reply, {ok: true});
    assert.deepEqual(shown, ['Added to the patrol list\nExample Domain']);
    assert.equal(fs.readFileSync(database).toString('latin1'),
                 listed + z.entry('Example Domain', page).toString('latin1'));
  } finally {
    await choose({again: false});
  }
});

// The toolbar button's title for a tab, once it is the one expected, or as it is after the
// time.
function buttonTitle(tabId, expected, milliseconds = 10000) {
  return worker.evaluate(async (tabId, expected, milliseconds) => {
    for (let waited = 0; ; waited += 20) {
      const title = await chrome.action.getTitle({tabId});
      if (title === expected || waited >= milliseconds) return title;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }, tabId, expected, milliseconds);
}

test('the button shows whether the page shown is in the list, once the user chose that',
     async () => {
  const IN = 'This page is in the patrol list', OUT = 'Add this page to the patrol list';
  fs.writeFileSync(database, z.entry('Example Domain', `${site.base}/page.html`));
  const listedTab = await openTab(`${site.base}/page.html`);
  const otherTab = await openTab(`${site.base}/japanese.html`);
  const activate = (tab) => worker.evaluate((id) => chrome.tabs.update(id, {active: true}), tab.id);
  // The answers are kept a second here, and none is kept from the tests before.
  await worker.evaluate(() => { states.clear(); stateLifetime = 1000; });
  try {
    // Off by default: the title stays.
    await activate(listedTab);
    assert.equal(await buttonTitle(listedTab.id, IN, 1000), OUT, 'off by default');

    await choose({showState: true});
    assert.equal(await buttonTitle(listedTab.id, IN), IN, 'turned on: the tab shown');
    await activate(otherTab);
    assert.equal(await buttonTitle(otherTab.id, OUT), OUT, 'a switch to a page not listed');

    // An entry written elsewhere shows at the next switch to the page once the answer kept is
    // over its time; zantro's own, at once.
    fs.appendFileSync(database, z.entry('\x8f\x84\x89\xf1\x82\xcc\x8b\x4c\x98\x5e',
                                        `${site.base}/japanese.html`));
    await activate(listedTab);
    await activate(otherTab);
    assert.equal(await buttonTitle(otherTab.id, IN, 300), OUT, 'listed elsewhere: kept a while');
    await new Promise((resolve) => setTimeout(resolve, 1100));
    await activate(listedTab);
    await activate(otherTab);
    assert.equal(await buttonTitle(otherTab.id, IN), IN, 'listed elsewhere, then switched to');

    // A navigation in the tab shown.
    await otherTab.page.goto(`${site.base}/untitled.html`);
    assert.equal(await buttonTitle(otherTab.id, OUT), OUT, 'navigated to a page not listed');
    // Added by a click: shown at once.
    const reply = await worker.evaluate(async (id) => addPage(await chrome.tabs.get(id)),
                                        otherTab.id);
    assert.deepEqual(reply, {ok: true});
    assert.equal(await buttonTitle(otherTab.id, IN, 0), IN, 'added by the button');

    await choose({showState: false});
    assert.equal(await buttonTitle(listedTab.id, OUT), OUT, 'turned off: every tab as it was');
    assert.equal(await buttonTitle(otherTab.id, OUT), OUT, 'turned off: every tab as it was');
  } finally {
    await worker.evaluate(() => { stateLifetime = 30000; });
    await choose({showState: false});
    await listedTab.page.close();
    await otherTab.page.close();
  }
});

test('every tab of a window in one request: in tab order, skipping what is listed or no page',
     async () => {
  const base = site.base;
  fs.writeFileSync(database, z.entry('Example Domain', `${base}/page.html`));
  const {windowId, tabId} = await worker.evaluate(async (urls) => {
    const window = await chrome.windows.create({url: urls});
    for (let i = 0; i < 200; i++) {
      const tabs = await chrome.tabs.query({windowId: window.id});
      if (tabs.every((t) => t.status === 'complete' && t.url)) break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return {windowId: window.id, tabId: window.tabs[0].id};
  }, [`${base}/japanese.html`, `${base}/page.html`, 'chrome://version/', `${base}/untitled.html`,
      `${base}/japanese.html#again`, 'about:blank']);
  try {
    const result = await worker.evaluate(async (tabId) => {
      shown.length = 0;
      const reply = await onMenuClicked({menuItemId: 'zantro-window'}, await chrome.tabs.get(tabId));
      return {reply, shown: [...shown]};
    }, tabId);
    const listed = {ok: false, code: 'already-listed', error: 'already listed in SarveDB.dat'};
    assert.deepEqual(result.reply, {ok: true, results: [{ok: true}, {...listed, line: 1},
                                                       {ok: true}, {...listed, line: 2}]});
    assert.deepEqual(result.shown, ['Tabs of this window added: 2\nSkipped: 4 (already in the ' +
                                    'list, too long, or not a page).']);
    assert.equal(fs.readFileSync(database).toString('latin1'),
                 z.entry('Example Domain', `${base}/page.html`).toString('latin1') +
                 z.entry('\x8f\x84\x89\xf1\x82\xcc\x8b\x4c\x98\x5e', `${base}/japanese.html`)
                     .toString('latin1') +
                 z.entry(`${base}/untitled.html`, `${base}/untitled.html`)
                     .toString('latin1'));
  } finally {
    await worker.evaluate((id) => chrome.windows.remove(id), windowId);
  }
});

test('a real click on the toolbar button adds the page, with the access that it grants',
     async () => {
  const clicks = z.scratch('chromium-clicks');
  const {browser: clicking, extension, worker: shipped} =
      await z.startChromiumForClicks(clicks, puppeteer);
  try {
    const page = await clicking.newPage();
    await page.goto(`${site.base}/page.html`);
    fs.writeFileSync(database, '');
    await page.triggerExtensionAction(extension);
    assert.equal((await z.changed(database, Buffer.alloc(0))).toString('latin1'),
                 z.entry('Example Domain', `${site.base}/page.html`).toString('latin1'));

    // The extension as it ships holds no tabs' addresses: a choice of the button's state that
    // was stored shows as off on the options page until the user allows them.
    await shipped.evaluate(() => chrome.storage.local.set({showState: true}));
    assert.equal(await shipped.evaluate(() => chrome.permissions.contains({permissions: ['tabs']})),
                 false);
    await page.goto(`chrome-extension://${extension.id}/options.html`);
    const shown = await page.evaluate(async () => {
      for (let i = 0; i < 250 && document.body.dataset.choices !== 'shown'; i++)
        await new Promise((resolve) => setTimeout(resolve, 20));
      return document.getElementById('showState').checked;
    });
    assert.equal(shown, false, 'off without the permission');
  } finally {
    await clicking.close();
    fs.rmSync(clicks, {recursive: true, force: true});
  }
});

// The extensions page as the user sees it after Load unpacked of the install folder's
// extension, in both languages: the card without an error or a warning.
test('the extensions page shows the folder loaded unpacked without an error or a warning',
     async () => {
  for (const lang of ['en', 'ja']) {
    const at = z.scratch(`chromium-card-${lang}`);
    const {browser: loaded, extension} =
        await z.startChromiumForClicks(at, puppeteer, {lang});
    try {
      const page = await loaded.newPage();
      await page.goto('chrome://extensions/');
      const info = await page.evaluate(async (id) => {
        await chrome.developerPrivate.updateProfileConfiguration({inDeveloperMode: true});
        const item = (await chrome.developerPrivate.getExtensionsInfo()).find((e) => e.id === id);
        return {name: item.name, installWarnings: item.installWarnings,
                manifestErrors: item.manifestErrors, runtimeErrors: item.runtimeErrors};
      }, extension.id);
      assert.deepEqual(info, {name: 'zantro', installWarnings: [], manifestErrors: [],
                              runtimeErrors: []}, lang);
      await page.setViewport({width: 1024, height: 640});
      await new Promise((resolve) => setTimeout(resolve, 500));
      await page.screenshot({path: z.screenshotPath(`extensions-page-chromium-${lang}`)});
    } finally {
      await loaded.close();
      fs.rmSync(at, {recursive: true, force: true});
    }
  }
});

test('a failure is told in a notification: the page and why', async () => {
  fs.rmSync(database);
  const {reply, shown} = await click('/page.html');
  fs.writeFileSync(database, '');
  assert.deepEqual(reply, {ok: false, code: 'cannot-open', database: z.windowsPath(database),
                           error: 'failed to open SarveDB.dat'});
  assert.deepEqual(shown, ['Not added to the patrol list\nExample Domain\nThe patrol list file ' +
                           'is missing, or another program keeps it open.']);
});

// A tab among the browser's, by what the extension sees of it: the one that a new page on the
// address made.
async function openTab(address) {
  const known = await worker.evaluate(async () => (await chrome.tabs.query({})).map((t) => t.id));
  const page = await browser.newPage();
  await page.goto(address).catch(() => {});
  const id = await worker.evaluate(async (known) =>
      (await chrome.tabs.query({})).find((t) => !known.includes(t.id)).id, known);
  return {page, id};
}

// What a patrol program cannot fetch is refused on every road before anything is sent, with
// the same text; an address that the browser keeps to itself, with its own.
test('the browser\'s own pages, blank, data and script addresses: no entry on any road, and why',
     async () => {
  const why = 'Only web pages and files can be patrolled.';
  const page = `${site.base}/page.html`;
  const pages = ['chrome://version/', 'chrome://settings/', 'chrome://newtab/',
                 'chrome://new-tab-page-third-party/', 'about:blank',
                 'data:text/html,<title>Data</title>', optionsUrl, `view-source:${page}`];
  const cases = [
    ...pages.map((address) => ({road: 'toolbar', address})),
    ...pages.slice(0, 5).map((address) => ({road: 'menu on the page', address})),
    ...pages.slice(4, 6).map((address) => ({road: 'shortcut', address})),
    ...['javascript:void(0)', 'about:blank', 'chrome://settings/', `blob:${site.base}/x`,
        'view-source:http://example.com/']
        .map((address) => ({road: 'menu on a link', address})),
  ];
  for (const c of cases) {
    const name = `${c.road}: ${c.address}`;
    fs.writeFileSync(database, '');
    const {page: tab, id} = await openTab(c.road === 'menu on a link' ? page : c.address);
    const result = await worker.evaluate(async (id, road, address) => {
      const tab = await chrome.tabs.get(id);
      shown.length = 0;
      const reply = road === 'toolbar' ? await addPage(tab) :
          road === 'shortcut' ? await onCommand('add-page', tab) :
          road === 'menu on the page' ?
              await onMenuClicked({menuItemId: 'zantro', pageUrl: address, frameId: 0}, tab) :
              await onMenuClicked({menuItemId: 'zantro', pageUrl: tab.url, linkUrl: address,
                                   frameId: 0}, tab);
      return {reply, shown: [...shown]};
    }, id, c.road, c.address);
    await tab.close();
    const told = `This ${c.road === 'menu on a link' ? 'link' : 'page'} cannot be added\n${why}`;
    assert.deepEqual(result, {reply: {ok: false, code: 'not-a-page', error: told}, shown: [told]},
                     name);
    assert.deepEqual(fs.readFileSync(database), Buffer.alloc(0), name);
  }

  // Without the tabs' addresses, the browser gives none for its own pages.
  const hidden = 'This page cannot be added\nThe browser keeps the address of its own pages ' +
                 'and new tabs from extensions.';
  const result = await worker.evaluate(async () => {
    shown.length = 0;
    return {reply: await addPage({id: -1, url: undefined, title: 'New Tab'}), shown: [...shown]};
  });
  assert.deepEqual(result, {reply: {ok: false, code: 'no-address', error: hidden},
                            shown: [hidden]});
});

test('a pinned button tells a success by its badge alone, which goes after two seconds',
     async () => {
  fs.writeFileSync(database, '');
  await worker.evaluate(() => {
    globalThis.userSettings = chrome.action.getUserSettings;
    chrome.action.getUserSettings = async () => ({isOnToolbar: true});
  });
  try {
    const {reply, shown} = await click('/page.html');
    assert.deepEqual(reply, {ok: true});
    assert.deepEqual(shown, []);
    assert.equal(await worker.evaluate(() => chrome.action.getBadgeText({})), 'OK');
    await new Promise((resolve) => setTimeout(resolve, 2500));
    assert.equal(await worker.evaluate(() => chrome.action.getBadgeText({})), '');
  } finally {
    await worker.evaluate(() => { chrome.action.getUserSettings = userSettings; });
  }
});

// Hosts that misbehave, each behind a wrapper of its own, at their first start (the request)
// or at every start (the request, and the question whether the page is listed now): how each
// is told, and that the host program is ended once the request is over.
test('a host that never answers, one that answers late, one whose reply breaks off, one that ends',
     async () => {
  const pidFile = path.join(folder, 'host.pid');
  const starts = path.join(folder, 'host.starts');
  const ended = path.join(folder, 'host.ended');
  const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };
  const line = z.entry('Example Domain', `${site.base}/page.html`);
  // Six bytes of its reply.
  const broken = `exec head -c 6 < <(${z.runOnWine()})`;
  const firstOnly = (script) => `n=$(cat "${starts}" 2>/dev/null || echo 0)\n` +
      `echo $((n + 1)) > "${starts}"\n` +
      `if [ "$n" -gt 0 ]; then exec ${z.runOnWine()}; fi\n${script}`;
  const look = 'Example Domain\nPerhaps added. Look in the patrol list before you add the page ' +
               'again.';
  const unsure = `zantro's helper program timed out\n${look}`;
  const late = 'In the patrol list\nExample Domain\nAdded, though zantro\'s helper program ' +
               'answered late.';
  const cases = [
    {name: 'never answers', script: 'exec sleep 60', reply: {ok: false, code: 'no-answer'},
     line: '', shown: unsure},
    {name: 'never answers the entry, then says that the page is not listed',
     script: firstOnly('exec sleep 60'), reply: {ok: false, code: 'no-answer'}, line: '',
     shown: 'zantro\'s helper program timed out\nExample Domain\nStopped after 5 s, not ' +
            'added. Is the list on a network drive out of reach?'},
    {name: 'writes the entry, then answers only after the limit',
     script: firstOnly(`printf 'Example Domain\\t%s\\t1\\t0\\r\\n' "${site.base}/page.html" ` +
                       `>> "${database}"\nexec sleep 60`),
     reply: {ok: true, late: true}, line, shown: late},
    {name: 'writes the entry, then its reply breaks off, at every start', script: broken,
     reply: {ok: false, code: 'reply-lost'}, line,
     shown: `zantro's helper program stopped\n${look}`},
    {name: 'writes the entry, then its reply breaks off, then says that it is listed',
     script: firstOnly(broken), reply: {ok: true, late: true}, line, shown: late},
    {name: 'runs, ends before the entry, then says that the page is not listed',
     script: firstOnly('sleep 0.5'),
     reply: {ok: false, code: 'reply-lost'}, line: '',
     shown: 'zantro\'s helper program stopped\nExample Domain\nNot added: add the page again.'},
    {name: 'answers, and ends once the port is closed',
     script: `${z.runOnWine()}\ntouch "${ended}"`, reply: {ok: true}, line,
     shown: 'Added to the patrol list\nExample Domain'},
  ];
  // Long enough for a host on Wine to start and answer, on a busy machine too.
  await worker.evaluate(() => { replyTimeout = 5000; });
  try {
    for (const c of cases) {
      fs.writeFileSync(database, '');
      fs.rmSync(ended, {force: true});
      fs.rmSync(starts, {force: true});
      z.registerHost(path.dirname(hostManifest), 'com.pelorin.zantro.chromium.json', folder,
                     undefined, `echo $$ > "${pidFile}"\n${c.script}`);
      const {reply, shown} = await click('/page.html');
      const {error, ...rest} = reply;
      assert.deepEqual(rest, c.reply, c.name);
      assert.deepEqual(shown, [c.shown], c.name);
      if (!reply.ok) assert.equal(error, c.shown, c.name);
      assert.equal(fs.readFileSync(database).toString('latin1'), c.line.toString('latin1'),
                   c.name);
      const pid = Number(fs.readFileSync(pidFile, 'utf8'));
      for (let i = 0; i < 100 && alive(pid); i++) await new Promise((r) => setTimeout(r, 50));
      assert.equal(alive(pid), false, `${c.name}: the host is ended`);
    }
    assert.ok(fs.existsSync(ended), 'the host saw its input end');
  } finally {
    await worker.evaluate(() => { replyTimeout = 10000; });
    z.registerHost(path.dirname(hostManifest), 'com.pelorin.zantro.chromium.json', folder);
  }
});

test('a host that is not registered, or whose program is gone, says what to do', async () => {
  const told = 'zantro\'s helper program not found\nExample Domain\nNot added. Run the zantro ' +
               'installer; on a managed PC, ask for the install for all users.';
  const manifest = fs.readFileSync(hostManifest);
  const gone = JSON.parse(manifest);
  gone.path = path.join(folder, 'gone', 'zantro-host');
  for (const [name, make] of [['not registered', () => fs.rmSync(hostManifest)],
                              ['program gone', () => fs.writeFileSync(hostManifest,
                                                                      JSON.stringify(gone))]]) {
    fs.writeFileSync(database, '');
    make();
    try {
      for (let i = 0; i < 3; i++) {
        const {reply, shown} = await click('/page.html');
        assert.deepEqual(reply, {ok: false, code: 'host-missing', error: told}, name);
        assert.deepEqual(shown, [told], name);
      }
    } finally {
      fs.writeFileSync(hostManifest, manifest);
    }
    assert.deepEqual(fs.readFileSync(database), Buffer.alloc(0), name);
  }
});

test('an update opens nothing; an install whose database cannot be written opens the options',
     async () => {
  assert.equal(await worker.evaluate(() => onInstalled({reason: 'update'})), false);
  assert.deepEqual(optionsPages(browser), []);
  fs.rmSync(database);
  const opened = await worker.evaluate(() => onInstalled({reason: 'install'}));
  fs.writeFileSync(database, '');
  assert.equal(opened, true);
  const page = await (await browser.waitForTarget((t) => t.url() === optionsUrl)).page();
  await page.close();
});

test('the options page: the host and its release, the database, the shortcut', async () => {
  const page = await openOptions(browser);
  const read = () => z.readOptions((expression) => page.evaluate(expression));
  const recheck = async () => {
    await page.click('#check');
    return read();
  };
  try {
    assert.deepEqual(await read(), {
      state: 'ready', lang: 'en', title: 'zantro: status', host: 'Installed, release 0.3',
      install: 'You alone (an install of your own)',
      database: `${z.windowsPath(database)} (entries can be added)`, source: 'Chosen by you.',
      marked: 'good good',
      shortcut: 'Alt+Shift+Q', fix: false, policy: false, button: 'Check again'});
    await page.screenshot({path: z.screenshotPath('options-chromium-en'), fullPage: true});
    assert.deepEqual(await z.storeScreenshot(page, 'options-en', database), [1280, 800]);

    // The choices: off at first; a click on each is stored, the state with the consent that
    // the browser asks for within the click (this copy of the extension holds it).
    const choices = () => page.evaluate(async () => {
      for (let i = 0; i < 250 && document.body.dataset.choices !== 'shown'; i++)
        await new Promise((resolve) => setTimeout(resolve, 20));
      return {again: document.getElementById('again').checked,
              showState: document.getElementById('showState').checked,
              labels: [...document.querySelectorAll('#choices label')].map((l) => l.textContent.trim())};
    });
    const stored = () => worker.evaluate(() => settings);
    // Each click's choice is stored by itself: both, once both have come.
    const storedOnce = async (expected) => {
      let now;
      for (let i = 0; i < 100; i++) {
        now = await stored();
        if (now.again === expected.again && now.showState === expected.showState) break;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return now;
    };
    assert.deepEqual(await choices(), {again: false, showState: false, labels: [
      'Add pages already in the list again',
      'Show on the toolbar button whether the page shown is in the patrol list']});
    await page.click('#again');
    await page.click('#showState');
    assert.deepEqual(await storedOnce({again: true, showState: true}),
                     {again: true, showState: true});
    await page.screenshot({path: z.screenshotPath('options-chromium-en-choices'), fullPage: true});
    await page.reload();
    // The host's answer fills the page above the choices: they move once it has come.
    await read();
    assert.deepEqual((await choices()).again, true, 'as stored');
    assert.deepEqual((await choices()).showState, true, 'as stored');
    await page.click('#again');
    await page.click('#showState');
    assert.deepEqual(await storedOnce({again: false, showState: false}),
                     {again: false, showState: false});

    // The administrator's install for every user, for a user without a list of their own.
    z.machineInstall(database);
    const machine = await recheck();
    z.machineInstall();
    z.useDatabase(database);
    assert.equal(machine.state, 'ready');
    assert.equal(machine.install, 'Every user of this PC (the administrator\'s install)');
    assert.equal(machine.source, 'Named by the administrator\'s policy: you have not chosen a ' +
                                 'patrol list of your own.');
    await page.screenshot({path: z.screenshotPath('options-chromium-en-machine'), fullPage: true});

    // A policy that names no full path: the administrator's to set right, so the page offers
    // no installer, which would set the user's own list over it.
    z.machineInstall(database, '%NOSUCH%\\SarveDB.dat');
    const unusable = await recheck();
    z.machineInstall();
    z.useDatabase(database);
    assert.equal(unusable.state, 'problem');
    assert.equal(unusable.database, 'The patrol list file that your administrator\'s policy ' +
                                    'names cannot be used: ask your administrator.');
    assert.equal(unusable.source, machine.source);
    assert.equal(unusable.fix, false);
    await page.screenshot({path: z.screenshotPath('options-chromium-en-policy-unusable'),
                           fullPage: true});

    fs.rmSync(database);
    const missing = await recheck();
    fs.writeFileSync(database, '');
    assert.equal(missing.state, 'problem');
    assert.equal(missing.database, `${z.windowsPath(database)}: entries cannot be added. The ` +
                                   'patrol list file is missing, or another program keeps it open.');
    assert.equal(missing.marked, 'good bad');
    assert.equal(missing.fix, true);
    assert.equal(missing.policy, false, 'the host answered: no policy hides it');
    await page.screenshot({path: z.screenshotPath('options-chromium-en-no-database'),
                           fullPage: true});

    // A host of an earlier release answers the query as a message without its fields.
    z.registerHost(path.dirname(hostManifest), 'com.pelorin.zantro.chromium.json', folder,
                   `${z.build}/tests/empty_host.exe`);
    const old = await recheck();
    z.registerHost(path.dirname(hostManifest), 'com.pelorin.zantro.chromium.json', folder);
    assert.equal(old.state, 'problem');
    assert.equal(old.host, 'Installed, but too old: it does not tell its release');
    assert.equal(old.database, 'Unknown: zantro\'s helper program is too old to tell');

    // A host that never answers: the page says so once the wait is over.
    await worker.evaluate(() => { replyTimeout = 1500; });
    z.registerHost(path.dirname(hostManifest), 'com.pelorin.zantro.chromium.json', folder,
                   undefined, 'exec sleep 60');
    const silent = await recheck();
    z.registerHost(path.dirname(hostManifest), 'com.pelorin.zantro.chromium.json', folder);
    await worker.evaluate(() => { replyTimeout = 10000; });
    assert.equal(silent.state, 'problem');
    assert.equal(silent.host, 'Found, but it did not answer');
    assert.equal(silent.database, 'Unknown: zantro\'s helper program did not answer');
    assert.equal(silent.marked, 'bad bad');
  } finally {
    await page.close();
  }
});

test('in Japanese, installed without the host: the options page opens and says what to do',
     async () => {
  const japanese = z.scratch('chromium-ja');
  const {browser: ja, worker: jaWorker, hostFolder} =
      await z.startChromium(japanese, puppeteer, {lang: 'ja', host: false});
  try {
    assert.equal(await jaWorker.evaluate(() => firstRun), true);
    const page = await (await ja.waitForTarget((t) => t.url() === optionsUrl)).page();
    const read = () => z.readOptions((expression) => page.evaluate(expression));
    const first = await read();
    assert.deepEqual(first, {
      state: 'problem', lang: 'ja', title: 'zantro の状態',
      host: '見つかりません (このブラウザー用に未インストールか、ポリシーで無効)', install: '不明',
      database: '不明 (補助プログラムが見つかりません)', source: '', marked: 'bad bad',
      shortcut: 'Alt+Shift+Q', fix: true, policy: true, button: '再確認'});
    await page.screenshot({path: z.screenshotPath('options-chromium-ja-no-host'), fullPage: true});

    z.registerHost(hostFolder, 'com.pelorin.zantro.chromium.json', japanese);
    await page.click('#check');
    const ready = await read();
    assert.equal(ready.state, 'ready');
    assert.equal(ready.host, 'インストール済み (バージョン 0.3)');
    assert.equal(ready.database, `${z.windowsPath(database)} (追加できます)`);
    assert.equal(ready.install, 'このユーザーのみ (自分でインストールしたもの)');
    assert.equal(ready.source, '自分で選んだものです。');
    await page.screenshot({path: z.screenshotPath('options-chromium-ja'), fullPage: true});
    assert.deepEqual(await z.storeScreenshot(page, 'options-ja', database), [1280, 800]);

    z.machineInstall(database);
    await page.click('#check');
    const machine = await read();
    z.machineInstall();
    z.useDatabase(database);
    assert.equal(machine.install, 'この PC のすべてのユーザー (管理者によるインストール)');
    assert.equal(machine.source, '管理者のポリシーで指定されたものです (自分の巡回リストを選んでいないため)。');
    await page.screenshot({path: z.screenshotPath('options-chromium-ja-machine'), fullPage: true});

    // A policy that names no full path, in Japanese: no installer offered.
    z.machineInstall(database, '%NOSUCH%\\SarveDB.dat');
    await page.click('#check');
    const unusable = await read();
    z.machineInstall();
    z.useDatabase(database);
    assert.equal(unusable.database,
                 '管理者のポリシーで指定された巡回リストのファイルは使えません。管理者に相談してください。');
    assert.equal(unusable.fix, false);
    await page.screenshot({path: z.screenshotPath('options-chromium-ja-policy-unusable'),
                           fullPage: true});

    fs.rmSync(database);
    const {reply, shown} = await z.clickInChromium(ja, jaWorker, `${site.base}/page.html`);
    fs.writeFileSync(database, '');
    assert.equal(reply.code, 'cannot-open');
    assert.deepEqual(shown, ['リストに追加できませんでした\nExample Domain\n' +
                             '巡回リストのファイルがないか、ほかのプログラムが開いています。']);

    // The page as the user saw it, in Japanese, with the database missing.
    fs.rmSync(database);
    await page.click('#check');
    const missing = await read();
    fs.writeFileSync(database, '');
    assert.equal(missing.database, `${z.windowsPath(database)}: 追加できません。` +
                                   '巡回リストのファイルがないか、ほかのプログラムが開いています。');
    await page.screenshot({path: z.screenshotPath('options-chromium-ja-no-database'),
                           fullPage: true});
  } finally {
    await ja.close();
    fs.rmSync(japanese, {recursive: true, force: true});
  }
});
