// What the browser tests share: the build's paths, the settings record in the test prefix, a
// patrol database, the host manifest that points at zantro-host.exe on Wine, and a local site
// of pages and links.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

export const build = process.env.ZANTRO_BUILD;
export const source = process.env.ZANTRO_SOURCE;
export const HOST = 'com.pelorin.zantro';
export const CHROMIUM_ID = 'lmhbajhklokbakkhnnoekhahknpjopka';
export const GECKO_ID = 'zantro@pelorin.example';
export const isRoot = process.getuid?.() === 0;

// A program on PATH, by its full path, or the name as given.
export function onPath(name) {
  for (const folder of (process.env.PATH ?? '').split(':')) {
    const candidate = path.join(folder, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  return name;
}

export function scratch(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `zantro-${name}-`));
}

function wine(...args) {
  return execFileSync(path.join(build, 'wine-run'), args, {stdio: ['ignore', 'pipe', 'ignore']});
}

// The Windows name of a Unix path, through Wine's drive Z:.
export function windowsPath(unixPath) {
  return 'Z:' + unixPath.replaceAll('/', '\\');
}

// The settings record of the prefix's user names the database.
function storePath(windowsName) {
  wine('reg', 'add', 'HKCU\\Software\\Pelorin\\zantro', '/v', 'SarveDB_Path', '/d', windowsName,
       '/f');
}

// A patrol database, empty, named by the settings record of the prefix's user.
export function newDatabase(folder) {
  const database = path.join(folder, 'SarveDB.dat');
  fs.writeFileSync(database, '');
  storePath(windowsPath(database));
  return database;
}

// The settings record names the database again.
export function useDatabase(database) {
  storePath(windowsPath(database));
}

export function dropSettings() {
  try {
    wine('reg', 'delete', 'HKCU\\Software\\Pelorin\\zantro', '/f');
  } catch {
    // already gone
  }
}

// The prefix as the package for every user leaves it, for a user with no settings record of
// their own: the install directory recorded as the machine's install, and the machine's policy
// naming the database (or holding the text given); or, given none, neither.
export function machineInstall(database, policy = database && windowsPath(database)) {
  const keys = ['HKLM\\Software\\Pelorin', 'HKLM\\Software\\Policies\\Pelorin'];
  if (!database) {
    for (const key of keys) {
      try {
        wine('reg', 'delete', key, '/f');
      } catch {
        // already gone
      }
    }
    return;
  }
  dropSettings();
  wine('reg', 'add', `${keys[0]}\\zantro`, '/v', 'InstallFolder', '/d',
       windowsPath(`${build}/install`), '/f');
  wine('reg', 'add', `${keys[1]}\\zantro`, '/v', 'SarveDB_Path', '/t', 'REG_EXPAND_SZ', '/d',
       policy, '/f');
}

// The host manifest of the install directory, in the folder where a browser looks for it on
// Linux, its path a wrapper that runs zantro-host.exe (or another host program) on Wine in
// the test prefix; or, given a script, a wrapper that runs that (see runOnWine).
export function registerHost(folder, manifestName, wrapperFolder,
                             program = `${build}/install/zantro-host.exe`,
                             script = `exec ${runOnWine(program)}`) {
  const wrapper = path.join(wrapperFolder, 'zantro-host');
  fs.writeFileSync(wrapper, `#!/bin/bash\n${script}\n`, {mode: 0o755});
  const manifest = JSON.parse(fs.readFileSync(path.join(build, 'install', manifestName)));
  manifest.path = wrapper;
  fs.mkdirSync(folder, {recursive: true});
  const file = path.join(folder, `${HOST}.json`);
  fs.writeFileSync(file, JSON.stringify(manifest, null, 2));
  return file;
}

// The command line of a host wrapper that runs the program on Wine.
export function runOnWine(program = `${build}/install/zantro-host.exe`) {
  return `"${build}/wine-run" "${program}"`;
}

// The extension as the build lays it out for the browser, copied: the folder that Chrome and
// Edge load, or the files of Firefox's package.
export function copyExtension(to, browser = 'chromium') {
  const from = browser === 'firefox' ? path.join(build, 'browser', 'firefox') :
      path.join(build, 'install', 'extension');
  fs.cpSync(from, to, {recursive: true});
  return to;
}

// Nothing here can answer the browser's question for the optional permissions (the tabs'
// addresses): the copy of the extension in the folder holds them as if the user had allowed
// them.
export function withConsent(extension) {
  const file = path.join(extension, 'manifest.json');
  const manifest = JSON.parse(fs.readFileSync(file));
  manifest.permissions.push(...manifest.optional_permissions);
  delete manifest.optional_permissions;
  fs.writeFileSync(file, JSON.stringify(manifest));
  return extension;
}

// Headless Chromium in the profile folder, with the options and arguments given besides.
function launchChromium(puppeteer, userData, options, args) {
  return puppeteer.launch({
    executablePath: process.env.ZANTRO_CHROMIUM ?? onPath('chromium'),
    headless: true,
    userDataDir: userData,
    ...options,
    args: [...args, '--no-first-run', '--disable-gpu', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', ...(isRoot ? ['--no-sandbox'] : [])],
  });
}

// The extension's background in the browser, once it has started.
async function serviceWorker(browser, id) {
  return (await browser.waitForTarget(
      (t) => t.type() === 'service_worker' &&
             t.url().startsWith(`chrome-extension://${id}/`))).worker();
}

// Waits, from here, until the background's functions are there, for 30 seconds at most: a
// wait inside the service worker may see its timers go while the browser starts it again, and
// would then never end.
async function backgroundReady(worker) {
  const deadline = Date.now() + 30000;
  for (;;) {
    const ready = await worker.evaluate(() => typeof onMenuClicked === 'function')
        .catch(() => false);
    if (ready) return;
    if (Date.now() > deadline)
      throw new Error('the extension\'s background did not start within 30 s');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Headless Chromium with the extension, in a profile of its own in the folder, in the
// language given, and with the host registered for it unless told otherwise; and the
// extension's background, once its functions are there, with every notification's text kept
// in shown.
// On an X display given, the browser shows its window, 1024 by 600, with the extension's
// button pinned to the toolbar.
export async function startChromium(folder, puppeteer,
                                    {lang = 'en', host = true, display} = {}) {
  const userData = path.join(folder, 'profile');
  const hostFolder = path.join(userData, 'NativeMessagingHosts');
  if (host) registerHost(hostFolder, 'com.pelorin.zantro.chromium.json', folder);
  if (display) {
    fs.mkdirSync(path.join(userData, 'Default'), {recursive: true});
    fs.writeFileSync(path.join(userData, 'Default', 'Preferences'),
                     JSON.stringify({extensions: {pinned_extensions: [CHROMIUM_ID]}}));
  }
  // The user's click grants the extension the clicked tab for a moment (activeTab). Nothing
  // here can click a context menu, so this copy of the extension holds that access to the
  // local site for good, and the consent for the tabs' addresses (withConsent).
  const extension = withConsent(copyExtension(path.join(folder, 'extension')));
  const manifest = JSON.parse(fs.readFileSync(path.join(extension, 'manifest.json')));
  manifest.host_permissions = ['http://127.0.0.1/*'];
  fs.writeFileSync(path.join(extension, 'manifest.json'), JSON.stringify(manifest));

  const shown = display ?
      {headless: false, env: {...process.env, DISPLAY: display}, defaultViewport: null} : {};
  const browser = await launchChromium(
      puppeteer, userData, {ignoreDefaultArgs: ['--disable-extensions'], ...shown},
      [`--load-extension=${extension}`, `--disable-extensions-except=${extension}`,
       `--lang=${lang}`,
       ...(display ? ['--window-position=0,0', '--window-size=1024,600'] : [])]);
  const worker = await serviceWorker(browser, CHROMIUM_ID);
  await backgroundReady(worker);
  await worker.evaluate(() => {
    globalThis.shown = [];
    const show = notify;
    notify = (note) => (shown.push(told(note)), show(note));
  });
  return {browser, worker, hostFolder, hostManifest: path.join(hostFolder, `${HOST}.json`)};
}

// Headless Chromium with the extension as it ships, installed as a user installs it, and the
// host registered: its toolbar button can be clicked for real, with the access that a click
// grants; with consent, as if the user had allowed the optional permissions too; in the
// language given. Gives the browser, the extension and its background; detached, without the
// background, which the browser may then stop and start as it does for a user (a background
// that the tests are attached to waits for them at each start); or another extension's
// folder, installed in its place.
export async function startChromiumForClicks(folder, puppeteer,
                                             {consent = false, lang = 'en', detached = false,
                                              extension} = {}) {
  const userData = path.join(folder, 'profile');
  registerHost(path.join(userData, 'NativeMessagingHosts'), 'com.pelorin.zantro.chromium.json',
               folder);
  const targetFilter = detached ? (target) => target.type() !== 'service_worker' : undefined;
  const browser = await launchChromium(puppeteer, userData,
                                       {pipe: true, enableExtensions: true, targetFilter},
                                       ['--enable-unsafe-extension-debugging', `--lang=${lang}`]);
  const copy = extension ?? copyExtension(path.join(folder, 'extension'));
  const id = await browser.installExtension(consent ? withConsent(copy) : copy);
  const worker = detached ? null : await serviceWorker(browser, id);
  // A click in the moment that the browser installs the extension, before its background has
  // run its parts, reaches no listener: the click comes once it has, as a user's would.
  if (worker) await backgroundReady(worker);
  return {browser, extension: (await browser.extensions()).get(id), worker};
}

// The patrol database's bytes once they differ from before, or as they are after the time.
export async function changed(database, before, milliseconds = 10000) {
  for (let waited = 0; waited < milliseconds; waited += 20) {
    const now = fs.readFileSync(database);
    if (!now.equals(before)) return now;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return fs.readFileSync(database);
}

// What the options page shows once the host has answered. evaluate runs an expression in the
// page and gives its value.
export function readOptions(evaluate) {
  return evaluate(`(async () => {
    for (let i = 0; i < 500 && !['ready', 'problem'].includes(document.body.dataset.state); i++)
      await new Promise((resolve) => setTimeout(resolve, 20));
    const text = (selector) => document.querySelector(selector).textContent;
    return {state: document.body.dataset.state, lang: document.documentElement.lang,
            title: document.title, host: text('#host'), install: text('#install'),
            database: text('#database'), source: text('#source'),
            marked: [document.getElementById('host').className,
                     document.getElementById('database').className].join(' '),
            shortcut: text('#shortcut'), fix: !document.getElementById('fix').hidden,
            policy: !document.getElementById('policy').hidden,
            button: text('#check')};
  })()`);
}

// Where a screenshot for a person to look at goes: build/screenshots/NAME.png.
export function screenshotPath(name) {
  fs.mkdirSync(path.join(build, 'screenshots'), {recursive: true});
  return path.join(build, 'screenshots', `${name}.png`);
}

// A screenshot of the options page for a store's listing: with a database where a user keeps
// one (C:\Patrol\SarveDB.dat of the prefix), at the size the stores take, 1280 by 800; then
// the record names the test's database again. Gives the picture's width and height as its
// file says.
export async function storeScreenshot(page, name, database) {
  const patrol = path.join(build, 'wineprefix', 'drive_c', 'Patrol');
  fs.mkdirSync(patrol, {recursive: true});
  fs.writeFileSync(path.join(patrol, 'SarveDB.dat'), '');
  storePath('C:\\Patrol\\SarveDB.dat');
  try {
    await page.setViewport({width: 1280, height: 800});
    await page.click('#check');
    await readOptions((expression) => page.evaluate(expression));
    const file = screenshotPath(`store-${name}`);
    await page.screenshot({path: file});
    const png = fs.readFileSync(file);
    return [png.readUInt32BE(16), png.readUInt32BE(20)];
  } finally {
    storePath(windowsPath(database));
    fs.rmSync(patrol, {recursive: true, force: true});
  }
}

// What a click on the menu entry calls, on a tab of the page: the host's reply and the
// notices shown.
export async function clickInChromium(browser, worker, url, info = {}) {
  const page = await browser.newPage();
  await page.goto(url);
  const result = await worker.evaluate(async (url, extra) => {
    const [tab] = await chrome.tabs.query({url});
    shown.length = 0;
    const reply = await onMenuClicked(
        {menuItemId: 'zantro', pageUrl: url, frameId: 0, editable: false, ...extra}, tab);
    return {reply, shown: [...shown]};
  }, page.url(), info);
  await page.close();
  return result;
}

// Pages and links: a page with a title, one in Japanese, one without a title, a link with
// text and a link around an image.
export function startSite() {
  const pages = {
    '/page.html': '<title>Example Domain</title><p>A page.</p>' +
                  '<p><a href="/linked.html">A linked <b>page</b></a></p>' +
                  '<p><a href="/pictured.html"><img src="/picture.png" alt="a picture" width="16" height="16"></a></p>',
    '/japanese.html': '<meta charset="utf-8"><title>巡回の記録</title><p>ページ</p>',
    // A WAVE DASH, as text typed on some systems has it, and a character no byte writes.
    '/hours.html': '<meta charset="utf-8"><title>営業 10時\u301c18時 \u2665</title><p>ページ</p>',
    '/untitled.html': '<p>No title.</p>',
    // A picture and a title on the same address, in both orders.
    '/shop.html': '<title>Shop</title>' +
                  '<p><a href="/first.html"><img src="/picture.png" alt="" width="16" height="16"></a>' +
                  '<a href="/first.html">Picture first</a></p>' +
                  '<p><a href="/second.html">Title first</a>' +
                  '<a href="/second.html"><img src="/picture.png" alt="" width="16" height="16"></a></p>',
  };
  const server = http.createServer((request, response) => {
    const body = pages[request.url];
    response.writeHead(body ? 200 : 404, {'content-type': 'text/html; charset=utf-8'});
    response.end(body ?? '');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    server.base = `http://127.0.0.1:${server.address().port}`;
    resolve(server);
  }));
}

// A page's title as a notification shows it: its first 30 characters (of a title without
// full-width ones), and "…" when there are more.
export function oneLine(title) {
  return title.length > 30 ? `${title.slice(0, 30)}…` : title;
}

// The entries that a database should hold, as bytes: fields in code page 932.
export function entry(titleBytes, url) {
  return Buffer.concat([Buffer.from(titleBytes, 'latin1'), Buffer.from(`\t${url}\t1\t0\r\n`)]);
}
