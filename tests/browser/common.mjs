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

// A patrol database, empty, named by the settings record of the prefix's user.
export function newDatabase(folder) {
  const database = path.join(folder, 'SarveDB.dat');
  fs.writeFileSync(database, '');
  wine('reg', 'add', 'HKCU\\Software\\Pelorin\\zantro', '/v', 'SarveDB_Path', '/d',
       windowsPath(database), '/f');
  return database;
}

export function dropSettings() {
  try {
    wine('reg', 'delete', 'HKCU\\Software\\Pelorin\\zantro', '/f');
  } catch {
    // already gone
  }
}

// The host manifest of the install directory, in the folder where a browser looks for it on
// Linux, its path a wrapper that runs zantro-host.exe on Wine in the test prefix.
export function registerHost(folder, manifestName, wrapperFolder) {
  const wrapper = path.join(wrapperFolder, 'zantro-host');
  fs.writeFileSync(wrapper,
                   `#!/bin/sh\nexec "${build}/wine-run" "${build}/install/zantro-host.exe"\n`,
                   {mode: 0o755});
  const manifest = JSON.parse(fs.readFileSync(path.join(build, 'install', manifestName)));
  manifest.path = wrapper;
  fs.mkdirSync(folder, {recursive: true});
  const file = path.join(folder, `${HOST}.json`);
  fs.writeFileSync(file, JSON.stringify(manifest, null, 2));
  return file;
}

// The extension folder, copied.
export function copyExtension(to) {
  fs.cpSync(path.join(source, 'browser'), to, {recursive: true});
  return to;
}

// Headless Chromium with the extension, in a profile of its own in the folder, the host
// registered for it; and the extension's background, once its functions are there, with
// every notification's text kept in shown.
export async function startChromium(folder, puppeteer) {
  const userData = path.join(folder, 'profile');
  const hostManifest = registerHost(path.join(userData, 'NativeMessagingHosts'),
                                    'com.pelorin.zantro.chromium.json', folder);
  // The user's click grants the extension the clicked tab for a moment (activeTab). Nothing
  // here can click a context menu, so this copy of the extension holds that access to the
  // local site for good.
  const extension = copyExtension(path.join(folder, 'extension'));
  const manifest = JSON.parse(fs.readFileSync(path.join(extension, 'manifest.json')));
  manifest.host_permissions = ['http://127.0.0.1/*'];
  fs.writeFileSync(path.join(extension, 'manifest.json'), JSON.stringify(manifest));

  const browser = await puppeteer.launch({
    executablePath: process.env.ZANTRO_CHROMIUM ?? onPath('chromium'),
    headless: true,
    userDataDir: userData,
    ignoreDefaultArgs: ['--disable-extensions'],
    args: [
      `--load-extension=${extension}`, `--disable-extensions-except=${extension}`,
      '--no-first-run', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      ...(isRoot ? ['--no-sandbox'] : []),
    ],
  });
  const target = await browser.waitForTarget(
      (t) => t.type() === 'service_worker' &&
             t.url().startsWith(`chrome-extension://${CHROMIUM_ID}/`));
  const worker = await target.worker();
  await worker.evaluate(() => new Promise((resolve) => {
    const check = () => typeof onMenuClicked === 'function' ? resolve() : setTimeout(check, 20);
    check();
  }));
  await worker.evaluate(() => {
    globalThis.shown = [];
    const show = notify;
    notify = (message) => (shown.push(message), show(message));
  });
  return {browser, worker, hostManifest};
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
    '/untitled.html': '<p>No title.</p>',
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

// The entries that a database should hold, as bytes: fields in code page 932.
export function entry(titleBytes, url) {
  return Buffer.concat([Buffer.from(titleBytes, 'latin1'), Buffer.from(`\t${url}\t1\t0\r\n`)]);
}
