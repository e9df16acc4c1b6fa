// The extension in headless Firefox ESR, driven through Marionette: installed as a temporary
// add-on, its host registered where Firefox looks for it on Linux (in the user's home), and
// what a click on its menu entry calls, on a page, a link, a link around an image, and with
// the database missing. The calls run in a page of the extension, which reaches the
// background through runtime.getBackgroundPage().
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {setTimeout as sleep} from 'node:timers/promises';
import {after, before, test} from 'node:test';

import {Marionette} from './marionette.mjs';
import * as z from './common.mjs';

const UUID = '5a7b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d';
let firefox, client, site, database;
const folder = z.scratch('firefox');

before(async () => {
  database = z.newDatabase(folder);
  site = await z.startSite();
  const home = path.join(folder, 'home');
  z.registerHost(path.join(home, '.mozilla', 'native-messaging-hosts'),
                 'com.pelorin.zantro.firefox.json', folder);
  const profile = path.join(folder, 'profile');
  fs.mkdirSync(profile, {recursive: true});
  const prefs = {
    'marionette.port': 0,
    'extensions.webextensions.uuids': JSON.stringify({[z.GECKO_ID]: UUID}),
    'browser.shell.checkDefaultBrowser': false,
    'datareporting.policy.dataSubmissionEnabled': false,
    'browser.startup.homepage_override.mstone': 'ignore',
    'app.update.disabledForTesting': true,
  };
  fs.writeFileSync(path.join(profile, 'user.js'), Object.entries(prefs)
      .map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});\n`)
      .join(''));
  firefox = spawn(process.env.ZANTRO_FIREFOX ?? z.onPath('firefox-esr'),
                  ['--headless', '--marionette', '-remote-allow-system-access', '--no-remote',
                   '--profile', profile],
                  {env: {...process.env, HOME: home}, stdio: 'ignore'});
  const portFile = path.join(profile, 'MarionetteActivePort');
  for (let i = 0; i < 300 && !fs.existsSync(portFile); i++) await sleep(100);
  client = await Marionette.connect(Number(fs.readFileSync(portFile, 'utf8')));
  await client.command('WebDriver:NewSession', {capabilities: {}});
  await client.command('Addon:Install',
                       {path: z.copyExtension(path.join(folder, 'extension')), temporary: true});
  // The first tab shows the site; a second one, which only the browser itself may open, a
  // page of the extension.
  await client.command('WebDriver:Navigate', {url: `${site.base}/page.html`});
  await client.command('Marionette:SetContext', {value: 'chrome'});
  await client.run(`
    const window = Services.wm.getMostRecentWindow('navigator:browser');
    window.gBrowser.selectedTab = window.gBrowser.addTab(arguments[0], {
      triggeringPrincipal: Services.scriptSecurityManager.getSystemPrincipal(),
    });
  `, [`moz-extension://${UUID}/_generated_background_page.html`]);
  await client.command('Marionette:SetContext', {value: 'content'});
  const handles = await client.command('WebDriver:GetWindowHandles');
  await client.command('WebDriver:SwitchToWindow', {handle: handles.at(-1)});
  for (let i = 0; i < 100; i++) {
    const url = (await client.command('WebDriver:GetCurrentURL')).value;
    if (url.startsWith('moz-extension:')) break;
    await sleep(50);
  }
  await client.run(`
    const background = await browser.runtime.getBackgroundPage();
    window.background = background;
    window.shown = [];
    const show = background.notify;
    background.notify = (message) => (shown.push(message), show(message));
  `);
});

after(async () => {
  client?.close();
  firefox?.kill();
  site?.close();
  z.dropSettings();
  await sleep(200);
  fs.rmSync(folder, {recursive: true, force: true});
});

// What a click calls on the site's tab, as Firefox gives it: the host's reply and the notices.
function click(pagePath, title, info = {}) {
  return client.run(`
    const [pageUrl, title, extra] = arguments;
    const current = await browser.tabs.getCurrent();
    const [tab] = (await browser.tabs.query({})).filter((t) => t.id !== current.id);
    shown.length = 0;
    const reply = await background.onMenuClicked(
        {menuItemId: 'zantro', pageUrl, frameId: 0, editable: false, ...extra},
        {id: tab.id, title, url: pageUrl});
    return {reply, shown: [...shown]};
  `, [site.base + pagePath, title, info]);
}

test('the menu entry exists: its creation reported no error, and a second one is refused',
     async () => {
  assert.equal(await client.run('return background.menuReady;'), null);
  const again = await client.run(`
    return new Promise((resolve) => browser.contextMenus.create({id: 'zantro', title: 'again'},
        () => resolve(browser.runtime.lastError?.message ?? null)));
  `);
  assert.match(again, /menu id zantro already exists/);
});

test('pages and links become entries, byte for byte', async () => {
  const base = site.base;
  const cases = [
    {name: 'a page', title: 'Example Domain', info: {},
     line: z.entry('Example Domain', `${base}/page.html`)},
    {name: 'a link: the text that Firefox gives', title: 'Example Domain',
     info: {linkUrl: `${base}/linked.html`, linkText: 'A linked page'},
     line: z.entry('A linked page', `${base}/linked.html`)},
    {name: 'a link around an image: Firefox gives its address', title: 'Example Domain',
     info: {linkUrl: `${base}/pictured.html`, linkText: `${base}/pictured.html`,
            mediaType: 'image', srcUrl: `${base}/picture.png`},
     line: z.entry(`${base}/pictured.html`, `${base}/pictured.html`)},
  ];
  for (const c of cases) {
    fs.writeFileSync(database, '');
    const {reply, shown} = await click('/page.html', c.title, c.info);
    assert.deepEqual(reply, {ok: true}, c.name);
    assert.deepEqual(shown, [], c.name);
    assert.equal(fs.readFileSync(database).toString('latin1'), c.line.toString('latin1'), c.name);
  }
});

test('a failure is told in a notification with the host\'s text', async () => {
  fs.rmSync(database);
  const {reply, shown} = await click('/page.html', 'Example Domain');
  fs.writeFileSync(database, '');
  assert.deepEqual(reply, {ok: false, error: 'failed to open SarveDB.dat'});
  assert.deepEqual(shown, ['failed to open SarveDB.dat']);
});
