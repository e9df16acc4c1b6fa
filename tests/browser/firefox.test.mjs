// The extension in headless Firefox ESR, driven through Marionette: installed as a temporary
// add-on, its host registered where Firefox looks for it on Linux (in the user's home). What
// a click on its menu entry and its shortcut call, on pages and links; failures told in
// English and in Japanese; the first run with and without the host; and the options page.
// The calls run in a page of the extension, which reaches the background through
// runtime.getBackgroundPage().
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {setTimeout as sleep} from 'node:timers/promises';
import {after, before, test} from 'node:test';

import {Marionette} from './marionette.mjs';
import * as z from './common.mjs';

const UUID = '5a7b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d';
const optionsUrl = `moz-extension://${UUID}/options.html`;
let session, site, database;
const folder = z.scratch('firefox');

// A Firefox of its own in the folder, in the language given, with the host registered in its
// home unless told otherwise, and the extension installed (a copy with the consent for the
// tabs' addresses, or the add-on given, as a user loads it). Its first tab shows the site; a
// later one, which only the browser itself may open, a page of the extension, where the calls
// run: there `background` is the extension's background, and `shown` the texts of its
// notifications.
async function startFirefox(at, {lang = 'en', host = true, addon} = {}) {
  const home = path.join(at, 'home');
  const hostFolder = path.join(home, '.mozilla', 'native-messaging-hosts');
  if (host) z.registerHost(hostFolder, 'com.pelorin.zantro.firefox.json', at);
  const profile = path.join(at, 'profile');
  fs.mkdirSync(profile, {recursive: true});
  const prefs = {
    'marionette.port': 0,
    'extensions.webextensions.uuids': JSON.stringify({[z.GECKO_ID]: UUID}),
    'browser.shell.checkDefaultBrowser': false,
    'datareporting.policy.dataSubmissionEnabled': false,
    'browser.startup.homepage_override.mstone': 'ignore',
    'app.update.disabledForTesting': true,
    'intl.locale.requested': lang,
  };
  fs.writeFileSync(path.join(profile, 'user.js'), Object.entries(prefs)
      .map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});\n`)
      .join(''));
  const firefox = spawn(process.env.ZANTRO_FIREFOX ?? z.onPath('firefox-esr'),
                        ['--headless', '--marionette', '-remote-allow-system-access',
                         '--no-remote', '--profile', profile],
                        {env: {...process.env, HOME: home}, stdio: 'ignore'});
  const portFile = path.join(profile, 'MarionetteActivePort');
  for (let i = 0; i < 300 && !fs.existsSync(portFile); i++) await sleep(100);
  const client = await Marionette.connect(Number(fs.readFileSync(portFile, 'utf8')));
  await client.command('WebDriver:NewSession', {capabilities: {}});
  const copy = () => z.withConsent(z.copyExtension(path.join(at, 'extension'), 'firefox'));
  await client.command('Addon:Install', {path: addon ?? copy(), temporary: true});
  await client.command('WebDriver:Navigate', {url: `${site.base}/page.html`});
  const extensionTab = await openTab(client, `moz-extension://${UUID}/_generated_background_page.html`);
  await client.run(`
    const background = await browser.runtime.getBackgroundPage();
    window.background = background;
    window.shown = [];
    const show = background.notify;
    background.notify = (note) => (shown.push(background.told(note)), show(note));
  `);
  return {firefox, client, hostFolder, extensionTab};
}

// A new tab on the address, which becomes the current one; gives its handle.
async function openTab(client, url) {
  await client.command('Marionette:SetContext', {value: 'chrome'});
  await client.run(`
    const window = Services.wm.getMostRecentWindow('navigator:browser');
    window.gBrowser.selectedTab = window.gBrowser.addTab(arguments[0], {
      triggeringPrincipal: Services.scriptSecurityManager.getSystemPrincipal(),
    });
  `, [url]);
  await client.command('Marionette:SetContext', {value: 'content'});
  const handles = await client.command('WebDriver:GetWindowHandles');
  await client.command('WebDriver:SwitchToWindow', {handle: handles.at(-1)});
  await waitForUrl(client, url);
  return handles.at(-1);
}

async function waitForUrl(client, url) {
  for (let i = 0; i < 200; i++) {
    if ((await client.command('WebDriver:GetCurrentURL')).value === url) return;
    await sleep(50);
  }
}

// The addresses that the browser's tabs show.
async function tabUrls(client) {
  await client.command('Marionette:SetContext', {value: 'chrome'});
  const urls = await client.run(`
    const window = Services.wm.getMostRecentWindow('navigator:browser');
    return window.gBrowser.tabs.map((tab) => tab.linkedBrowser.currentURI.asciiSpec);
  `);
  await client.command('Marionette:SetContext', {value: 'content'});
  return urls;
}

async function stopFirefox({firefox, client}) {
  client?.close();
  firefox?.kill();
  await sleep(200);
}

before(async () => {
  database = z.newDatabase(folder);
  site = await z.startSite();
  session = await startFirefox(folder);
});

after(async () => {
  if (session) await stopFirefox(session);
  site?.close();
  z.dropSettings();
  fs.rmSync(folder, {recursive: true, force: true});
});

// What a click calls on the site's tab, as Firefox gives it: the host's reply and the notices.
function click(pagePath, title, info = {}, inSession = session) {
  return inSession.client.run(`
    const [pageUrl, title, extra] = arguments;
    const [tab] = await browser.tabs.query({index: 0});
    shown.length = 0;
    const reply = await background.onMenuClicked(
        {menuItemId: 'zantro', pageUrl, frameId: 0, editable: false, ...extra},
        {id: tab.id, title, url: pageUrl});
    return {reply, shown: [...shown]};
  `, [site.base + pagePath, title, info]);
}

// The options page, opened in a tab of its own (or found where the first run opened it),
// read once the host has answered, with a screenshot; back to the extension's tab after.
async function readOptions(inSession, screenshot, {open = true, recheck = false} = {}) {
  const {client} = inSession;
  if (open) {
    await openTab(client, optionsUrl);
  } else {
    const handles = await client.command('WebDriver:GetWindowHandles');
    for (const handle of handles) {
      await client.command('WebDriver:SwitchToWindow', {handle});
      if ((await client.command('WebDriver:GetCurrentURL')).value === optionsUrl) break;
    }
  }
  if (recheck) await client.run('document.getElementById(\'check\').click();');
  const texts = await z.readOptions((expression) => client.run(`return ${expression};`));
  const {value} = await client.command('WebDriver:TakeScreenshot', {full: true});
  fs.writeFileSync(z.screenshotPath(screenshot), Buffer.from(value, 'base64'));
  await client.command('WebDriver:SwitchToWindow', {handle: inSession.extensionTab});
  return texts;
}

test('the menu entry exists: its creation reported no error, and a second one is refused',
     async () => {
  assert.equal(await session.client.run('return background.menuReady;'), null);
  const again = await session.client.run(`
    return new Promise((resolve) => browser.contextMenus.create({id: 'zantro', title: 'again'},
        () => resolve(browser.runtime.lastError?.message ?? null)));
  `);
  assert.match(again, /menu id zantro already exists/);
});

test('installed with the host there and the database fine, it opens nothing', async () => {
  assert.equal(await session.client.run('return background.firstRun;'), false);
  assert.ok(!(await tabUrls(session.client)).includes(optionsUrl));
});

test('pages and links become entries, byte for byte', async () => {
  const base = site.base;
  const cases = [
    {name: 'a page', title: 'Example Domain', info: {}, added: 'Example Domain',
     line: z.entry('Example Domain', `${base}/page.html`)},
    {name: 'a link: the text that Firefox gives', title: 'Example Domain',
     info: {linkUrl: `${base}/linked.html`, linkText: 'A linked page'}, added: 'A linked page',
     line: z.entry('A linked page', `${base}/linked.html`)},
    {name: 'a link around an image: its address', title: 'Example Domain',
     info: {linkUrl: `${base}/pictured.html`, linkText: 'a picture', mediaType: 'image',
            srcUrl: `${base}/picture.png`},
     added: `${base}/pictured.html`, line: z.entry(`${base}/pictured.html`, `${base}/pictured.html`)},
    {name: 'a link text cut inside an emoji: the lone half as the component writes it',
     title: 'Example Domain',
     info: {linkUrl: `${base}/linked.html`, linkText: 'cut \ud83d'}, added: 'cut \ufffd',
     replaced: 1, line: z.entry('cut ?', `${base}/linked.html`)},
  ];
  for (const c of cases) {
    fs.writeFileSync(database, '');
    const {reply, shown} = await click('/page.html', c.title, c.info);
    assert.deepEqual(reply, c.replaced ? {ok: true, replaced: c.replaced} : {ok: true}, c.name);
    // The button of a new extension sits in the extensions menu: a notification names the page,
    // and what could not be written as it is.
    const lost = c.replaced ? '\nSome characters were written as ?' : '';
    assert.deepEqual(shown, [`Added to the patrol list\n${z.oneLine(c.added)}${lost}`], c.name);
    assert.equal(fs.readFileSync(database).toString('latin1'), c.line.toString('latin1'), c.name);
  }
});

test('the shortcut\'s command adds the page shown; another command does nothing', async () => {
  fs.writeFileSync(database, '');
  // The tab as the command gives it, with the access that the key grants.
  const replies = await session.client.run(`
    const [{id}] = await browser.tabs.query({index: 0});
    const tab = {id, title: 'Example Domain', url: arguments[0]};
    return [await background.onCommand('add-page', tab), await background.onCommand('other', tab)];
  `, [`${site.base}/page.html`]);
  assert.deepEqual(replies, [{ok: true}, null]);
  assert.equal(fs.readFileSync(database).toString('latin1'),
               z.entry('Example Domain', `${site.base}/page.html`).toString('latin1'));
});

test('a failure is told in a notification: the page, why, and a click to the options',
     async () => {
  fs.rmSync(database);
  const {reply, shown} = await click('/page.html', 'Example Domain');
  fs.writeFileSync(database, '');
  assert.deepEqual(reply, {ok: false, code: 'cannot-open', database: z.windowsPath(database),
                           error: 'failed to open SarveDB.dat'});
  assert.deepEqual(shown, ['Not added to the patrol list\nExample Domain\nThe patrol list file ' +
                           'is missing, or another program keeps it open.\nClick here for ' +
                           'zantro\'s options.']);
});

// Firefox tells a program that it cannot start by an error that it may give after the message
// went out: it is told as not started every time.
test('a host whose program is gone is told as not started, every time', async () => {
  const manifest = path.join(session.hostFolder, `${z.HOST}.json`);
  const kept = fs.readFileSync(manifest);
  const gone = JSON.parse(kept);
  gone.path = path.join(folder, 'gone', 'zantro-host');
  fs.writeFileSync(manifest, JSON.stringify(gone));
  try {
    for (let i = 0; i < 5; i++) {
      const {reply, shown} = await click('/page.html', 'Example Domain');
      const told = 'zantro\'s helper program not started\nExample Domain\nNot added. Run the ' +
                   'zantro installer again.\nClick here for zantro\'s options.';
      assert.deepEqual({reply, shown}, {reply: {ok: false, code: 'host-failed', error: told},
                                        shown: [told]}, `click ${i + 1}`);
    }
  } finally {
    fs.writeFileSync(manifest, kept);
  }
});

test('what is no page: no entry on any road, and why', async () => {
  const why = 'Only web pages and files can be patrolled.';
  const told = `This page cannot be added\n${why}`, link = `This link cannot be added\n${why}`;
  const hidden = 'This page cannot be added\nThe browser keeps the address of its own pages ' +
                 'and new tabs from extensions.';
  const cases = [
    {road: 'toolbar', address: 'about:blank', told},
    {road: 'toolbar', address: 'about:config', told},
    {road: 'toolbar', address: optionsUrl, told},
    {road: 'toolbar', address: undefined, told: hidden, code: 'no-address'},
    {road: 'menu on the page', address: 'about:newtab', told},
    {road: 'menu on the page', address: `view-source:${site.base}/page.html`, told},
    {road: 'menu on a link', address: 'javascript:void(0)', told: link},
    {road: 'menu on a link', address: 'data:text/html,x', told: link},
  ];
  for (const c of cases) {
    const name = `${c.road}: ${c.address}`;
    fs.writeFileSync(database, '');
    const result = await session.client.run(`
      const [road, address, page] = arguments;
      const [{id}] = await browser.tabs.query({index: 0});
      shown.length = 0;
      const reply = road === 'toolbar' ?
          await background.addPage({id, title: 'New Tab', url: address}) :
          road === 'menu on the page' ?
              await background.onMenuClicked({menuItemId: 'zantro', pageUrl: address, frameId: 0},
                                             {id, url: address}) :
              await background.onMenuClicked({menuItemId: 'zantro', pageUrl: page,
                                              linkUrl: address, frameId: 0}, {id, url: page});
      return {reply, shown: [...shown]};
    `, [c.road, c.address, `${site.base}/page.html`]);
    assert.deepEqual(result, {reply: {ok: false, code: c.code ?? 'not-a-page', error: c.told},
                              shown: [c.told]}, name);
    assert.deepEqual(fs.readFileSync(database), Buffer.alloc(0), name);
  }
});

test('a page already in the list is not added again, unless the user chose that', async () => {
  const listed = z.entry('Example Domain', `${site.base}/page.html`);
  fs.writeFileSync(database, listed);
  const {reply, shown} = await click('/page.html', 'Example Domain');
  assert.deepEqual(reply, {ok: false, code: 'already-listed', line: 1,
                           error: 'already listed in SarveDB.dat'});
  assert.deepEqual(shown, ['Already in the list: line 1\nExample Domain\nNot added again. The ' +
                           'options can let such pages be added too.\nClick here for zantro\'s ' +
                           'options.']);
  assert.deepEqual(fs.readFileSync(database), listed);
  await session.client.run('await browser.storage.local.set({again: true});');
  try {
    assert.deepEqual((await click('/page.html', 'Example Domain')).reply, {ok: true});
    assert.deepEqual(fs.readFileSync(database), Buffer.concat([listed, listed]));
  } finally {
    await session.client.run('await browser.storage.local.set({again: false});');
  }
});

test('every tab of a window in one request, and the button\'s state', async () => {
  const base = site.base;
  fs.writeFileSync(database, z.entry('Example Domain', `${base}/page.html`));
  const result = await session.client.run(`
    const [urls] = arguments;
    const window = await browser.windows.create({url: urls});
    for (let i = 0; i < 200; i++) {
      const tabs = await browser.tabs.query({windowId: window.id});
      if (tabs.every((t) => t.status === 'complete')) break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const tabs = await browser.tabs.query({windowId: window.id});
    shown.length = 0;
    const reply = await background.onMenuClicked({menuItemId: 'zantro-window'}, tabs[0]);
    const told = [...shown];

    // The button's state, once the user chose it: the page shown is listed now.
    await browser.storage.local.set({showState: true});
    await browser.tabs.update(tabs[1].id, {active: true});
    let title;
    for (let i = 0; i < 200; i++) {
      title = await browser.action.getTitle({tabId: tabs[1].id});
      if (title === 'This page is in the patrol list') break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    await browser.storage.local.set({showState: false});
    await browser.windows.remove(window.id);
    return {reply, told, title};
  `, [[`${base}/japanese.html`, `${base}/page.html`, 'about:blank', `${base}/japanese.html`]]);
  const listed = {ok: false, code: 'already-listed', error: 'already listed in SarveDB.dat'};
  assert.deepEqual(result, {
    reply: {ok: true, results: [{ok: true}, {...listed, line: 1}, {...listed, line: 2}]},
    told: ['Tabs of this window added: 1\nSkipped: 3 (already in the list, too long, or not a ' +
           'page).'],
    title: 'This page is in the patrol list'});
  assert.equal(fs.readFileSync(database).toString('latin1'),
               z.entry('Example Domain', `${base}/page.html`).toString('latin1') +
               z.entry('\x8f\x84\x89\xf1\x82\xcc\x8b\x4c\x98\x5e', `${base}/japanese.html`)
                   .toString('latin1'));
});

// The add-on as the user loads it (Load Temporary Add-on, the install folder's .xpi), in both
// languages: no warning or error of its manifest, and about:debugging as the user sees it.
test('the add-on loads without a warning, as about:debugging shows it', async () => {
  for (const lang of ['en', 'ja']) {
    const at = z.scratch(`firefox-card-${lang}`);
    const loaded = await startFirefox(at, {lang, addon: path.join(z.build, 'install',
                                                                  'zantro-firefox.xpi')});
    try {
      const {client} = loaded;
      await client.command('Marionette:SetContext', {value: 'chrome'});
      const found = await client.run(`
        const {extension} = WebExtensionPolicy.getByID(arguments[0]);
        return {name: extension.name, warnings: [...extension.warnings],
                errors: [...extension.errors]};
      `, [z.GECKO_ID]);
      await client.command('Marionette:SetContext', {value: 'content'});
      assert.deepEqual(found, {name: 'zantro', warnings: [], errors: []}, lang);
      await client.command('WebDriver:Navigate', {url: 'about:debugging#/runtime/this-firefox'});
      await sleep(1500);
      const {value} = await client.command('WebDriver:TakeScreenshot', {full: false});
      fs.writeFileSync(z.screenshotPath(`extensions-page-firefox-${lang}`),
                       Buffer.from(value, 'base64'));
    } finally {
      await stopFirefox(loaded);
      fs.rmSync(at, {recursive: true, force: true});
    }
  }
});

test('the options page: the host and its release, the database, the shortcut', async () => {
  assert.deepEqual(await readOptions(session, 'options-firefox-en'), {
    state: 'ready', lang: 'en', title: 'zantro: status', host: 'Installed, release 0.3',
    install: 'You alone (an install of your own)',
    database: `${z.windowsPath(database)} (entries can be added)`, source: 'Chosen by you.',
    marked: 'good good',
    shortcut: 'Alt+Shift+Q', fix: false, policy: false, button: 'Check again'});
});

test('in Japanese, installed without the host: the options page opens and says what to do',
     async () => {
  const at = z.scratch('firefox-ja');
  const ja = await startFirefox(at, {lang: 'ja', host: false});
  try {
    assert.equal(await ja.client.run('return background.firstRun;'), true);
    // The tab is there at once; its address, once the page has begun to load.
    let urls = [];
    for (let i = 0; i < 100 && !urls.includes(optionsUrl); i++, await sleep(50))
      urls = await tabUrls(ja.client);
    assert.ok(urls.includes(optionsUrl), urls.join(' '));
    assert.deepEqual(await readOptions(ja, 'options-firefox-ja-no-host', {open: false}), {
      state: 'problem', lang: 'ja', title: 'zantro の状態',
      host: '見つかりません (このブラウザー用に未インストールか、ポリシーで無効)', install: '不明',
      database: '不明 (補助プログラムが見つかりません)', source: '', marked: 'bad bad',
      shortcut: 'Alt+Shift+Q', fix: true, policy: true, button: '再確認'});

    z.registerHost(ja.hostFolder, 'com.pelorin.zantro.firefox.json', at);
    const ready = await readOptions(ja, 'options-firefox-ja', {open: false, recheck: true});
    assert.equal(ready.host, 'インストール済み (バージョン 0.3)');
    assert.equal(ready.database, `${z.windowsPath(database)} (追加できます)`);

    fs.rmSync(database);
    const {reply, shown} = await click('/page.html', 'Example Domain', {}, ja);
    fs.writeFileSync(database, '');
    assert.equal(reply.code, 'cannot-open');
    assert.deepEqual(shown, ['リストに追加できませんでした\nExample Domain\n' +
                             '巡回リストのファイルがないか、ほかのプログラムが開いています。\n' +
                             'クリックで zantro の設定を開きます。']);

    fs.writeFileSync(database, z.entry('Example Domain', `${site.base}/page.html`));
    const listed = await click('/page.html', 'Example Domain', {}, ja);
    fs.writeFileSync(database, '');
    assert.equal(listed.reply.code, 'already-listed');
    assert.deepEqual(listed.shown, ['登録済みです（1 行目）\nExample Domain\n' +
                                    'もう一度は追加しません。追加するかどうかは設定で選べます。\n' +
                                    'クリックで zantro の設定を開きます。']);
  } finally {
    await stopFirefox(ja);
    fs.rmSync(at, {recursive: true, force: true});
  }
});
