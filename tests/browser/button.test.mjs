// The toolbar button and the notifications as a person sees them, in a window of Chromium
// under Xvfb, in English and in Japanese: the button pinned, on a page in the patrol list and
// one that is not, with the button's title shown by the pointer on it, and the marks that a
// click on a listed page and one that adds the page leave; and each kind of notification in
// Chromium's own popup. Screenshots in build/screenshots/button-*.png and notifications-*.png.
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
      // A click that adds the page: its mark, on a colour of its own.
      await page.goto(`${site.base}/japanese.html`);
      const added = await worker.evaluate(async (url) => {
        const [tab] = await chrome.tabs.query({url});
        return addPage(tab);
      }, page.url());
      assert.deepEqual(added, {ok: true});
      assert.notDeepEqual(screen(`button-added-${lang}`), pieces['not-listed'], 'the mark shows');
    } finally {
      await browser.close();
      fs.rmSync(at, {recursive: true, force: true});
    }
  });
}

// Every notification that the extension shows, as its own functions make them, one after the
// other in the popup at the screen's lower right; all of them in one picture for each language.
for (const lang of ['en', 'ja']) {
  test(`every notification, in ${lang}`, async () => {
    const at = z.scratch(`notifications-${lang}`);
    const {browser, worker} = await z.startChromium(at, puppeteer, {lang, display});
    try {
      const notes = await worker.evaluate(() => {
        const page = 'Example Domain — a page whose title goes on longer than a line holds';
        const failures = ['host-missing', 'host-forbidden', 'host-failed', 'no-answer',
                          'reply-lost', 'no-settings', 'bad-settings', 'cannot-open',
                          'cannot-seek', 'cannot-write', 'cannot-read', 'too-long', 'no-address']
            .map((code) => [code, failureNote({ok: false, code}, page)]);
        return [
          ['added', note(text('factAdded'), page)],
          ['added-replaced', note(text('factAdded'), page, text('charactersReplaced'))],
          ['now-listed', note(text('factNowListed'), page, text('answeredLate'))],
          ['already-listed', note(text('factListed', '12345'), page, text('notAddedAgain'), true)],
          ['window-added', note(text('factWindowAdded', '12'), '', text('windowSkipped', '3'))],
          ['window-added-replaced', note(text('factWindowAdded', '12'), '',
                                         `${text('windowSkipped', '3')}\n${text('charactersReplaced')}`)],
          ['window-permission', note(text('factNotAdded'), '', text('windowNeedsPermission'))],
          ['window-part', partNote(120, {ok: false, code: 'bad-settings'}, true)],
          ['window-part-unsure', partNote(120, {ok: false, code: 'no-answer'}, false)],
          ['page-refused', note(text('factPageRefused'), '', text('reasonNotAPage'))],
          ['link-refused', note(text('factLinkRefused'), '', text('reasonNotAPage'))],
          ['address-too-long', note(text('factPageRefused'), '', text('reasonAddressTooLong'))],
          ...failures,
          ['no-answer-unsure', failureNote({ok: false, code: 'no-answer'}, page, false)],
          ['reply-lost-unsure', failureNote({ok: false, code: 'reply-lost'}, page, false)],
          ['refused', failureNote({ok: false, code: 'bad-message', error: 'message is not JSON'},
                                  page)],
        ];
      });
      const pieces = [];
      for (const [name, shown] of notes) {
        const id = await worker.evaluate((shown) => notify(shown), shown);
        await sleep(1200);
        const file = z.screenshotPath(`notification-${lang}-${name}`);
        execFileSync('import', ['-display', display, '-window', 'root', '-crop', '380x300+644+300',
                                '+repage', file]);
        pieces.push(file);
        await worker.evaluate((id) => chrome.notifications.clear(id), id);
        await sleep(600);
      }
      const all = z.screenshotPath(`notifications-${lang}`);
      execFileSync('montage', [...pieces, '-tile', '6x', '-geometry', '+4+4', all]);
      for (const file of pieces) fs.rmSync(file);
      assert.ok(fs.statSync(all).size > 0);
    } finally {
      await browser.close();
      fs.rmSync(at, {recursive: true, force: true});
    }
  });
}
