// Mozilla's linter of add-ons on what Firefox is given: no error, no warning, no notice.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {test} from 'node:test';

import * as z from './common.mjs';

// web-ext lint's findings on a folder, each as its code, file and message.
function lint(folder) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const output = execFileSync(path.join(here, 'node_modules', '.bin', 'web-ext'),
                              ['lint', '--source-dir', folder, '--output', 'json',
                               '--no-config-discovery'],
                              {encoding: 'utf8'});
  const report = JSON.parse(output);
  const codes = (kind) => report[kind].map((m) => `${m.code} (${m.file}): ${m.message}`);
  return {errors: codes('errors'), warnings: codes('warnings'), notices: codes('notices')};
}

// A store's package (or another ZIP), unpacked: its files' bytes by name.
function unpack(store, zip = path.join(z.build, `zantro-${store}-${packageVersion()}.zip`)) {
  const folder = z.scratch(`package-${store}`);
  execFileSync('cmake', ['-E', 'tar', 'xf', zip], {cwd: folder});
  const files = {};
  const walk = (at) => {
    for (const entry of fs.readdirSync(path.join(folder, at), {withFileTypes: true})) {
      const name = path.posix.join(at, entry.name);
      if (entry.isDirectory()) walk(name);
      else files[name] = fs.readFileSync(path.join(folder, name));
    }
  };
  walk('');
  return {folder, files};
}

function packageVersion() {
  return JSON.parse(fs.readFileSync(path.join(z.source, 'browser', 'manifest.json'))).version;
}

// The extension folder's files, as the list of what zantro puts on a machine names them and the
// packages should hold them.
function extensionFiles() {
  const files = {};
  for (const line of fs.readFileSync(path.join(z.source, 'shared', 'contents.list'), 'utf8')
           .split('\n')) {
    const [kind, name] = line.split('|').map((field) => field.trim());
    const inExtension = kind === 'file' && name.match(/^extension\\(.*)$/);
    if (inExtension) {
      const file = inExtension[1].replaceAll('\\', '/');
      files[file] = fs.readFileSync(path.join(z.source, 'browser', file));
    }
  }
  return files;
}

test('each browser\'s folder and each store\'s package: the files, a manifest of its own', () => {
  const folder = extensionFiles();
  const manifest = JSON.parse(folder['manifest.json']);
  assert.ok(manifest.key, 'the source keeps its key for development');
  // The tabs' addresses are asked for only when the user turns the button's state on.
  assert.deepEqual(manifest.permissions, ['contextMenus', 'nativeMessaging', 'notifications',
                                          'activeTab', 'scripting', 'storage']);
  assert.deepEqual(manifest.optional_permissions, ['tabs']);
  const {key, browser_specific_settings: gecko, ...withoutKey} = manifest;
  const {service_worker: worker, scripts} = manifest.background;
  assert.ok(gecko && worker && scripts, 'the source has what each browser needs');
  const chromium = {...withoutKey, background: {service_worker: worker}};
  const expected = {
    chrome: chromium,
    edge: chromium,
    firefox: {...withoutKey, background: {scripts}, browser_specific_settings: gecko},
  };
  const unpacked = JSON.parse(fs.readFileSync(path.join(z.build, 'install', 'extension',
                                                        'manifest.json')));
  assert.deepEqual(unpacked, {...chromium, key}, 'the folder that Chrome and Edge load');
  for (const store of ['chrome', 'edge', 'firefox']) {
    const {folder: unpacked, files} = unpack(store);
    try {
      assert.deepEqual(Object.keys(files).sort(), Object.keys(folder).sort(), store);
      for (const name of Object.keys(folder))
        if (name !== 'manifest.json') assert.ok(files[name].equals(folder[name]), `${store}: ${name}`);
      assert.deepEqual(JSON.parse(files['manifest.json']), expected[store], store);
      if (store === 'firefox') assert.deepEqual(lint(unpacked), {errors: [], warnings: [], notices: []});
    } finally {
      fs.rmSync(unpacked, {recursive: true, force: true});
    }
  }
  // The install directory's add-on: Firefox's package, each file stored, not deflated, so that
  // the installer compresses it once with the rest.
  const xpi = path.join(z.build, 'install', 'zantro-firefox.xpi');
  const {folder: added, files: addon} = unpack('xpi', xpi);
  const {folder: packed, files: firefox} = unpack('firefox');
  try {
    assert.deepEqual(Object.keys(addon).sort(), Object.keys(firefox).sort());
    for (const name of Object.keys(firefox)) assert.ok(addon[name].equals(firefox[name]), name);
  } finally {
    fs.rmSync(added, {recursive: true, force: true});
    fs.rmSync(packed, {recursive: true, force: true});
  }
  assert.deepEqual(zipMethods(fs.readFileSync(xpi)), Object.keys(firefox).map(() => 0));
});

// The compression method of each entry of a ZIP, from its central directory (0: stored).
function zipMethods(bytes) {
  const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  assert.ok(end >= 0, 'a ZIP');
  const methods = [];
  for (let i = 0, at = bytes.readUInt32LE(end + 16); i < bytes.readUInt16LE(end + 10); i++) {
    assert.equal(bytes.readUInt32LE(at), 0x02014b50);
    methods.push(bytes.readUInt16LE(at + 10));
    at += 46 + bytes.readUInt16LE(at + 28) + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
  }
  return methods;
}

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

// What a store's listing needs, kept in store/: the texts in both languages, a short
// description that the stores take (132 characters at most, as the manifest's description
// too), a privacy statement, and the 128 by 128 icon that the manifest names.
test('the stores\' listing: texts in both languages that fit, the privacy statement, the icon',
     () => {
  const store = (name) => fs.readFileSync(path.join(z.source, 'store', name));
  for (const lang of ['en', 'ja']) {
    const lines = store(`listing-${lang}.txt`).toString('utf8').split('\n');
    const short = lines[lines.findIndex((l) => /^(Short description|短い説明)/.test(l)) + 1];
    assert.ok(short.length > 20 && short.length <= 132, `${lang}: ${short.length} characters`);
    assert.ok(store(`privacy-${lang}.txt`).length > 200, lang);
    const description = JSON.parse(fs.readFileSync(
        path.join(z.source, 'browser', '_locales', lang, 'messages.json'))).description.message;
    assert.ok(description.length <= 132, `${lang}: the manifest's ${description.length}`);
  }
  const manifest = JSON.parse(fs.readFileSync(path.join(z.source, 'browser', 'manifest.json')));
  assert.deepEqual(Object.keys(manifest.icons), ['128']);
  const icon = store('icon-128.png');
  assert.ok(icon.equals(fs.readFileSync(path.join(z.source, 'browser', manifest.icons['128']))));
  assert.deepEqual([icon.readUInt32BE(16), icon.readUInt32BE(20)], [128, 128]);
});
