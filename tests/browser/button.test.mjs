// The toolbar button as a person sees it, in a window of Chromium under Xvfb, pinned, in
// English and in Japanese: a page in the patrol list and one that is not, with the button's
// title shown by the pointer on it; and the mark that a click on a listed page leaves.
// Screenshots in build/screenshots/button-*.png.
import assert from 'node:assert/strict';
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import {after, before, test} from 'node:test';
import {setTimeout as sleep} from 'node:timers/promises';

import puppeteer from 'puppeteer-core';

import * as z from './common.mjs';

const folder = z.scratch('button');
const display = `:${500 + Math.floor(Math.random() * 400)}`;
let xvfb, site, database;

before(async () => {
  xvfb = spawn('Xvfb', [display, '-screen', '0', '1024x600x24', '-nolisten', 'tcp'],
               {stdio: 'ignore'});
  for (let i = 0; i < 50; i++) {
    try {
      execFileSync('xdotool', ['getdisplaygeometry'], {env: {...process.env, DISPLAY: display},
                                                       stdio: 'ignore'});
      break;
    } catch {
      await sleep(100);
    }
  }
  database = z.newDatabase(folder);
  site = await z.startSite();
});

after(() => {
  xvfb?.kill();
  site?.close();
  z.dropSettings();
  fs.rmSync(folder, {recursive: true, force: true});
});

const x = (...args) => execFileSync('xdotool', args, {env: {...process.env, DISPLAY: display}});

// The screen, and the piece of it that holds the button: the fourth place from the right of
// the toolbar, left of the extensions menu.
function screen(name) {
  const file = z.screenshotPath(name);
  execFileSync('import', ['-display', display, '-window', 'root', file]);
  return execFileSync('convert', [file, '-crop', '32x32+857+46', '+repage', 'rgb:-']);
}

for (const lang of ['en', 'ja']) {
  test(`the button in both states, in ${lang}`, async () => {
    const at = z.scratch(`button-${lang}`);
    const {browser, worker} = await z.startChromium(at, puppeteer, {lang, display});
    try {
      fs.writeFileSync(database, z.entry('Example Domain', `${site.base}/page.html`));
      await worker.evaluate(() => chrome.storage.local.set({showState: true}));
      const [page] = await browser.pages();
      const titles = {};
      const pieces = {};
      for (const [state, pagePath] of [['listed', '/page.html'], ['not-listed', '/japanese.html']]) {
        await page.goto(site.base + pagePath);
        await page.bringToFront();
        const expected = await worker.evaluate((state) => chrome.i18n.getMessage(
            state === 'listed' ? 'actionTitleListed' : 'actionTitle'), state);
        titles[state] = await worker.evaluate(async (url, expected) => {
          const [tab] = await chrome.tabs.query({url});
          let title;
          for (let i = 0; i < 250 && title !== expected; i++, await new Promise((r) => setTimeout(r, 20)))
            title = await chrome.action.getTitle({tabId: tab.id});
          return title;
        }, page.url(), expected);
        assert.equal(titles[state], expected, state);
        // The pointer on the button shows its title.
        x('mousemove', '873', '62');
        await sleep(1500);
        pieces[state] = screen(`button-${state}-${lang}`);
        x('mousemove', '500', '400');
        await sleep(300);
      }
      assert.notDeepEqual(pieces.listed, pieces['not-listed'], 'the button\'s picture changes');

      // A click on the listed page: its mark.
      await page.goto(`${site.base}/page.html`);
      const reply = await worker.evaluate(async (url) => {
        const [tab] = await chrome.tabs.query({url});
        return addPage(tab);
      }, page.url());
      assert.equal(reply.code, 'already-listed');
      screen(`button-already-listed-${lang}`);
    } finally {
      await browser.close();
      fs.rmSync(at, {recursive: true, force: true});
    }
  });
}
