// Mozilla's linter of add-ons on the extension folder: no error, and no warning but the one
// that a single folder for Chromium and Firefox must give (Firefox runs background.scripts and
// ignores Chromium's background.service_worker beside it).
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {test} from 'node:test';

import * as z from './common.mjs';

test('web-ext lint: no errors, and only the warning of the shared background', () => {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const output = execFileSync(path.join(here, 'node_modules', '.bin', 'web-ext'),
                              ['lint', '--source-dir', path.join(z.source, 'browser'),
                               '--output', 'json', '--no-config-discovery'],
                              {encoding: 'utf8'});
  const report = JSON.parse(output);
  const codes = (kind) => report[kind].map((m) => `${m.code} (${m.file}): ${m.message}`);
  assert.deepEqual(codes('errors'), []);
  assert.deepEqual(report.warnings.map((m) => m.code), ['BACKGROUND_SERVICE_WORKER_IGNORED'],
                   codes('warnings').join('\n'));
  assert.deepEqual(codes('notices'), []);
});

// Japanese script: kana, kanji and the full-width forms.
const JAPANESE = /[\u3040-\u30ff\u3400-\u9fff\uff00-\uffef]/;
// Texts that are the same in every language: names, and the menu entry's own.
const SAME = new Set(['zantro', 'en', 'ja']);

// Each text in both languages, each in its own: English without Japanese script (but for the
// menu entry's name), Japanese with it; the same placeholders in both.
function checkLanguages(english, japanese) {
  assert.deepEqual(Object.keys(japanese).sort(), Object.keys(english).sort());
  for (const [name, en] of Object.entries(english)) {
    const ja = japanese[name];
    const placeholders = (text) => (text.match(/\$\w+\$/g) ?? []).sort();
    assert.deepEqual(placeholders(ja), placeholders(en), name);
    if (SAME.has(en) && SAME.has(ja)) continue;
    assert.ok(!JAPANESE.test(en.replaceAll('QV巡回', '')), `${name} in English: ${en}`);
    assert.ok(JAPANESE.test(ja), `${name} in Japanese: ${ja}`);
  }
}

test('the extension speaks English and Japanese, each text in its own language', () => {
  const read = (lang) => Object.fromEntries(Object.entries(JSON.parse(fs.readFileSync(
      path.join(z.source, 'browser', '_locales', lang, 'messages.json'), 'utf8')))
      .map(([name, {message}]) => [name, message]));
  checkLanguages(read('en'), read('ja'));
});

test('the installer speaks English and Japanese, each text in its own language', () => {
  const texts = {LANG_ENGLISH: {}, LANG_JAPANESE: {}};
  const source = fs.readFileSync(path.join(z.source, 'installer', 'texts.nsh'), 'utf8');
  for (const [, name, lang, value] of source.matchAll(/^LangString (\w+) \$\{(\w+)\} "(.*)"\r?$/gm))
    texts[lang][name] = value;
  assert.ok(Object.keys(texts.LANG_ENGLISH).length > 0);
  checkLanguages(texts.LANG_ENGLISH, texts.LANG_JAPANESE);
});
