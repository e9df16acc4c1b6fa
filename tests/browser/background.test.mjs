// The background's decisions as plain functions: its parts run in a context of their own
// whose browser is a small stand-in that records what is asked of it, on a clock that the test
// moves. What each browser itself does is tried in chromium.test.mjs and firefox.test.mjs.
import {test, mock} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const extension = path.join(here, '../../browser');
const languages = Object.fromEntries(['en', 'ja'].map((lang) => [lang, JSON.parse(
    fs.readFileSync(path.join(extension, `_locales/${lang}/messages.json`)))]));
const messages = languages.en;

// chrome.i18n.getMessage, as the browsers fill a message's placeholders.
function getMessage(name, substitutions = [], texts = messages) {
  const entry = texts[name];
  if (!entry) return '';
  return entry.message.replace(/\$([A-Za-z_]+)\$/g, (_, placeholder) =>
    entry.placeholders[placeholder.toLowerCase()].content)
      .replace(/\$(\d)/g, (_, n) => substitutions[n - 1] ?? '');
}

// A port to the host that the test drives: what was posted, and its listeners.
class Port {
  constructor() {
    this.posted = [];
    this.message = [];
    this.disconnect_ = [];
    this.onMessage = {addListener: (f) => this.message.push(f)};
    this.onDisconnect = {addListener: (f) => this.disconnect_.push(f)};
    this.closed = false;
  }
  postMessage(m) { this.posted.push(m); }
  disconnect() { this.closed = true; }
  // The browser tells of the host's end, with its words in runtime.lastError.
  gone(api, words) {
    api.runtime.lastError = {message: words};
    for (const f of this.disconnect_) f({});
    api.runtime.lastError = undefined;
  }
}

// The background with a stand-in browser, loaded as Chrome and Edge load it (background.js, a
// service worker, which imports its parts) or as Firefox does (the manifest's scripts, one
// after the other, in one global scope); every listener it adds is kept, every badge it sets
// recorded.
const manifest = JSON.parse(fs.readFileSync(path.join(extension, 'manifest.json')));
function load({tabs = [], answer, lang = 'en', browser = 'chromium'} = {}) {
  const listener = () => ({addListener() {}, removeListener() {}});
  const ports = [];
  const badges = [];
  const colours = [];
  const notes = [];
  const icons = [];
  const api = {
    i18n: {getMessage: (name, substitutions) => getMessage(name, substitutions, languages[lang])},
    runtime: {
      id: 'zantro', onInstalled: listener(), onMessage: listener(), lastError: undefined,
      getURL: (file) => `chrome-extension://zantro/${file}`,
      connectNative: () => {
        const port = new Port();
        ports.push(port);
        // A host that answers each message as answer says.
        if (answer) port.postMessage = (m) => {
          port.posted.push(m);
          queueMicrotask(() => { for (const f of port.message) f(answer(m)); });
        };
        return port;
      },
      openOptionsPage: () => Promise.resolve(),
    },
    contextMenus: {onClicked: listener(), removeAll: (f) => f(), create: (_, f) => f?.()},
    action: {
      onClicked: listener(),
      setBadgeText: ({text}) => { badges.push(text); return Promise.resolve(); },
      setBadgeBackgroundColor: ({color}) => { colours.push(color); return Promise.resolve(); },
      setBadgeTextColor: () => Promise.resolve(),
      getUserSettings: () => Promise.resolve({isOnToolbar: true}),
      setIcon: ({tabId, path}) => { icons.push([tabId, path]); return Promise.resolve(); },
      setTitle: () => Promise.resolve(),
    },
    commands: {onCommand: listener()},
    tabs: {onActivated: listener(), onUpdated: listener(), onRemoved: listener(),
           query: ({windowId}) => Promise.resolve(tabs.filter((t) => windowId === undefined ||
                                                                   t.windowId === windowId))},
    permissions: {onAdded: listener(), onRemoved: listener(), request: () => Promise.resolve(true),
                  contains: () => Promise.resolve(true)},
    storage: {local: {get: (d) => Promise.resolve({...d, showState: true})}, onChanged: listener()},
    notifications: {create: (id, options) => { notes.push(options); return Promise.resolve(id); },
                    onClicked: listener(), onButtonClicked: listener(), clear: () => {}},
  };
  const context = vm.createContext({
    chrome: api, console, Promise, Map, Set, URL, TextEncoder, Date, queueMicrotask,
    fetch: () => Promise.reject(new Error('none')),
    setTimeout: (...a) => globalThis.setTimeout(...a),
    clearTimeout: (...a) => globalThis.clearTimeout(...a),
  });
  const run = (file) => vm.runInContext(fs.readFileSync(path.join(extension, file), 'utf8'),
                                         context, {filename: file});
  if (browser === 'firefox') {
    manifest.background.scripts.forEach(run);
  } else {
    context.importScripts = (...files) => files.forEach(run);
    run(manifest.background.service_worker);
  }
  return {context, api, ports, badges, colours, notes, icons};
}

test('Chromium\'s service worker and Firefox\'s scripts give one background', async () => {
  const names = (context) => Object.keys(context).filter((k) => typeof context[k] === 'function')
      .sort();
  const chromium = load(), firefox = load({browser: 'firefox'});
  assert.ok(names(chromium.context).includes('onMenuClicked'));
  assert.deepEqual(names(firefox.context),
                   names(chromium.context).filter((n) => n !== 'importScripts'));
  // Each adds a page the same way, through the helper's port.
  for (const {context, ports} of [chromium, firefox]) {
    const reply = context.add('http://example.com/', Promise.resolve(
        context.entry('t', 'http://example.com/')));
    await new Promise((resolve) => setImmediate(resolve));
    ports[0].message.forEach((f) => f({ok: true}));
    assert.equal((await reply).ok, true);
    assert.deepEqual(JSON.parse(JSON.stringify(ports[0].posted)),
                     [{title: 't', url: 'http://example.com/', sw: 1, depth: 0}]);
  }
});

// A value of the background's context as one of the test's own, to compare.
const plain = (value) => JSON.parse(JSON.stringify(value));

// Lets the promises that are due run.
const settle = () => new Promise((resolve) => setImmediate(resolve));

test('a host that does not answer is given ten seconds, and then is ended', async () => {
  mock.timers.enable({apis: ['setTimeout']});
  try {
    const {context, ports} = load();
    let reply;
    context.ask({query: 'status'}).then((r) => { reply = r; });
    await settle();
    mock.timers.tick(9999);
    await settle();
    assert.equal(reply, undefined, 'still waiting after 9.999 s');
    mock.timers.tick(1);
    await settle();
    assert.deepEqual({...reply}, {ok: false, code: 'no-answer', unsure: true});
    assert.equal(ports[0].closed, true, 'the port is closed, which ends the host');
    assert.equal(context.failureNote(reply, 'T', false).message,
                 `T\n${getMessage('lookBeforeAgain')}`);
    assert.match(context.failureNote(reply, 'T').message, /after 10 s/);
  } finally {
    mock.timers.reset();
  }
});

test('an end of the host is a lost reply only after the message went out', async () => {
  const cases = [
    {name: 'ended before the message went out', sent: false,
     words: 'Native host has exited.', code: 'host-missing'},
    {name: 'not found', sent: true, words: 'Specified native messaging host not found.',
     code: 'host-missing'},
    {name: 'ended after the message went out', sent: true, words: 'Native host has exited.',
     code: 'reply-lost'},
    {name: 'Firefox: ended after, in no words', sent: true, words: '', code: 'reply-lost'},
  ];
  for (const c of cases) {
    const {context, api, ports} = load();
    let made;
    const message = c.sent ? {query: 'status'} : new Promise((resolve) => { made = resolve; });
    let reply;
    context.ask(message).then((r) => { reply = r; });
    await settle();
    ports[0].gone(api, c.words);
    await settle();
    assert.equal(reply.code, c.code, c.name);
    made?.({query: 'status'});
  }
});

test('a newer mark on the button stays its two seconds', async () => {
  mock.timers.enable({apis: ['setTimeout']});
  try {
    const {context, badges} = load();
    context.mark('OK', '#1a7f37', {}, Promise.resolve({isOnToolbar: true}));
    mock.timers.tick(1500);
    context.mark('IN', '#0b57d0', {}, Promise.resolve({isOnToolbar: true}));
    mock.timers.tick(1000);
    assert.deepEqual(badges, ['OK', 'IN'], 'the first mark\'s timer took nothing away');
    mock.timers.tick(1000);
    assert.deepEqual(badges, ['OK', 'IN', '']);
  } finally {
    mock.timers.reset();
  }
});

test('each failure of the record or the list is worded as what it is', () => {
  const {context} = load();
  const cases = [
    {reply: {ok: false, code: 'no-settings'}, reason: 'reasonNoSettings'},
    {reply: {ok: false, code: 'bad-settings'}, reason: 'reasonBadSettings'},
    {reply: {ok: false, code: 'cannot-open', database: 'C:\\P\\SarveDB.dat'},
     reason: 'reasonCannotOpen'},
    {reply: {ok: false, code: 'cannot-seek', database: 'C:\\P\\SarveDB.dat'},
     reason: 'reasonCannotSeek'},
    // A path that the machine's policy names: the administrator's to set right, with no offer
    // of the options page, whose installer would set the user's own over it.
    {reply: {ok: false, code: 'bad-settings', source: 'policy'}, reason: 'reasonPolicyUnusable'},
  ];
  const shown = new Set();
  for (const {reply, reason} of cases) {
    const note = context.failureNote(reply, 'Example Domain');
    assert.equal(note.message, `Example Domain\n${getMessage(reason)}`, reply.code);
    assert.equal(note.help, reply.source !== 'policy' && reply.code !== 'cannot-seek', reply.code);
    shown.add(note.message);
  }
  assert.equal(shown.size, cases.length, 'no two failures are told alike');
  const policy =
      {ok: false, code: 'cannot-open', database: 'C:\\P\\SarveDB.dat', source: 'policy'};
  assert.equal(context.failureNote(policy, 'Example Domain').help, false, 'a policy\'s file');
});

test('the status says which install answered and where the list came from, in both languages',
     () => {
  const cases = [
    {reply: {ok: true, install: 'machine', source: 'policy'},
     names: ['installForEveryone', 'sourcePolicy']},
    {reply: {ok: true, install: 'user', source: 'user'}, names: ['installForYou', 'sourceUser']},
    {reply: {ok: true, install: 'machine', source: 'user'},
     names: ['installForEveryone', 'sourceUser']},
    {reply: {ok: false, code: 'no-settings', install: 'user'}, names: ['installForYou', null]},
    // A helper of an earlier release, or one whose words this release does not know.
    {reply: {ok: true, version: '0.3'}, names: [null, null]},
    {reply: {ok: true, install: 'elsewhere', source: 'guess'}, names: [null, null]},
    // Words that every object has are no words of the helper's.
    {reply: {ok: true, install: 'toString', source: '__proto__'}, names: [null, null]},
  ];
  for (const lang of ['en', 'ja']) {
    const {context} = load({lang});
    for (const {reply, names: [install, source]} of cases) {
      const word = (name) => name && getMessage(name, [], languages[lang]);
      assert.deepEqual({...context.origins(reply)}, {install: word(install), source: word(source)},
                       `${lang}: ${JSON.stringify(reply)}`);
    }
  }
});

// A host stand-in that answers entries, batches and queries as the host does, the list holding
// the addresses given.
function hostOf(listed = []) {
  const one = (e) => listed.includes(e.url) ?
      {ok: false, code: 'already-listed', line: 1 + listed.indexOf(e.url)} : {ok: true};
  return (m) => m.entries ? {ok: true, results: m.entries.map(one)} :
      m.query === 'listed' ? {ok: true, listed: m.urls ? m.urls.map((u) => listed.includes(u)) :
          listed.includes(m.url)} :
      m.query ? {ok: true, version: '0.3'} : one(m);
}

const huge = `http://t.example/${'x'.repeat(1100000)}`;

test('a window\'s tabs: each tab that no line can hold is skipped, the others are added, and ' +
     'no message is longer than the host reads', async () => {
  const long = 'あ'.repeat(990); // 2,970 bytes of UTF-8
  const many = Array.from({length: 400}, (_, i) => ({
    id: 100 + i, index: i, windowId: 2, url: `http://m.example/${i}`, title: long}));
  const cases = [
    {name: 'one tab of three too long', tabs: [
      {id: 1, index: 0, windowId: 1, url: 'http://a.example/', title: 'A'},
      {id: 2, index: 1, windowId: 1, url: huge, title: 'Huge'},
      {id: 3, index: 2, windowId: 1, url: 'http://c.example/', title: 'C'}],
     windowId: 1, sent: [['http://a.example/', 'http://c.example/']], added: 2, skipped: 1},
    {name: 'a title and an address too long together, a script, a listed page', tabs: [
      {id: 1, index: 0, windowId: 1, url: `http://a.example/${'a'.repeat(600)}`,
       title: 'b'.repeat(500)},
      {id: 2, index: 1, windowId: 1, url: 'javascript:void(0)', title: 'J'},
      {id: 3, index: 2, windowId: 1, url: 'http://listed.example/', title: 'L'},
      {id: 4, index: 3, windowId: 1, url: 'http://d.example/', title: 'D'}],
     windowId: 1, sent: [['http://listed.example/', 'http://d.example/']], added: 1, skipped: 3},
    {name: '400 tabs with long titles: in batches the host reads', tabs: many, windowId: 2,
     sent: null, added: 400, skipped: 0},
  ];
  for (const c of cases) {
    const {context, ports, notes} =
        load({tabs: c.tabs, answer: hostOf(['http://listed.example/'])});
    const reply = await context.addWindow({windowId: c.windowId});
    await settle();
    const batches = ports.map((p) => p.posted[0]).filter((m) => m.entries);
    for (const m of batches)
      assert.ok(Buffer.byteLength(JSON.stringify(m)) <= 1024 * 1024,
                `${c.name}: a message too long`);
    const sent = plain(batches.map((m) => m.entries.map((e) => e.url)));
    if (c.sent) assert.deepEqual(sent, c.sent, c.name);
    else assert.ok(sent.length > 1 && sent.flat().length === 400,
                   `${c.name}: ${sent.length} batches`);
    assert.equal(reply.ok, true, c.name);
    assert.deepEqual(notes.map((n) => [n.title, n.message]),
                     [[`Tabs of this window added: ${c.added}`,
                       `Skipped: ${c.skipped} (already in the list, too long, or not a page).`]],
                     c.name);
  }
});

test('a window\'s later message that fails after earlier ones added tabs says both',
     async () => {
  const many = Array.from({length: 400}, (_, i) => ({
    id: 100 + i, index: i, windowId: 2, url: `http://m.example/${i}`, title: 'あ'.repeat(990)}));
  let messages = 0;
  const host = hostOf();
  const answer = (m) => m.entries && messages++ ?
      {ok: false, code: 'cannot-write', error: 'failed to write SarveDB.dat'} : host(m);
  const {context, notes} = load({tabs: many, answer});
  const reply = await context.addWindow({windowId: 2});
  const {added} = reply;
  assert.equal(reply.code, 'cannot-write');
  assert.ok(added > 0 && added < 400, `${added} added before the failure`);
  assert.deepEqual(notes.map((n) => [n.title, n.message]),
                   [[`Tabs of this window added: ${added}`,
                     `The others: ${getMessage('reasonCannotWrite')}`]]);
});

test('a page or link that cannot be added is told so, and nothing is sent', async () => {
  const cases = [
    {name: 'an address that no line can hold',
     run: (x) => x.addPage({id: 1, url: huge, title: 'Huge'}),
     code: 'too-long', title: 'This page cannot be added',
     message: 'Its address is too long for a line of the patrol list.'},
    {name: 'a script link', run: (x) => x.onMenuClicked(
        {menuItemId: 'zantro', linkUrl: 'javascript:void(0)', pageUrl: 'http://a/'},
        {id: 1, url: 'http://a/'}),
     code: 'not-a-page', title: 'This link cannot be added', message: getMessage('reasonNotAPage')},
    {name: 'a page of the browser\'s own',
     run: (x) => x.addPage({id: 1, url: 'chrome://settings/', title: 'S'}),
     code: 'not-a-page', title: 'This page cannot be added', message: getMessage('reasonNotAPage')},
    {name: 'a page whose address the browser keeps',
     run: (x) => x.addPage({id: 1, title: 'New Tab'}), code: 'no-address',
     title: 'This page cannot be added', message: getMessage('reasonNoAddress')},
  ];
  for (const c of cases) {
    const {context, ports, notes} = load({answer: hostOf()});
    const reply = await c.run(context);
    await settle();
    assert.equal(reply.code, c.code, c.name);
    assert.deepEqual(ports, [], `${c.name}: no host started`);
    assert.deepEqual(notes.map((n) => [n.title, n.message]), [[c.title, c.message]], c.name);
  }
});

test('an entry that no line can hold, once the page is read, is not sent', async () => {
  const {context, ports} = load({answer: hostOf()});
  const reply = await context.add('http://a.example/', Promise.resolve(
      {title: 'x'.repeat(1100000), url: 'http://a.example/', sw: 1, depth: 0}));
  assert.equal(reply.code, 'too-long');
  assert.deepEqual(ports.flatMap((p) => p.posted), []);
});

test('what the browser says of a host that never ran decides the words', () => {
  const {context} = load();
  const cases = [
    ['Specified native messaging host not found.', 'host-missing', 'hostMissing',
     'factHostMissing'],
    ['No such native application com.pelorin.zantro', 'host-missing', 'hostMissing',
     'factHostMissing'],
    ['Access to the specified native messaging host is forbidden.', 'host-forbidden',
     'hostForbidden', 'factHostForbidden'],
    ['Failed to start native messaging host.', 'host-failed', 'hostFailed', 'factHostFailed'],
    ['An unexpected error occurred', 'host-failed', 'hostFailed', 'factHostFailed'],
  ];
  for (const [words, code, name, fact] of cases) {
    assert.equal(context.notRun(words), code, words);
    const shown = context.failureNote({ok: false, code}, 'Example Domain');
    assert.equal(shown.title, getMessage(fact), words);
    assert.equal(shown.message, `Example Domain\n${getMessage(name)}`, words);
    assert.equal(shown.help, true, `${words}: the options page helps`);
  }
  // A code that names what every object has is no code of the helper's: its own text is told.
  for (const code of ['constructor', 'toString', '__proto__']) {
    const shown = context.failureNote({ok: false, code, error: 'odd'}, 'Example Domain');
    assert.equal(shown.title, getMessage('factHostRefused'), code);
    assert.equal(context.reason({ok: false, code}), null, code);
  }
  assert.match(getMessage('hostMissing'), /installer.*all users/, 'both causes');
  assert.match(getMessage('hostMissing', [], languages.ja), /導入.*全ユーザー/,
               'both causes');
});

test('the button\'s state: one question for a window\'s tabs, kept a while; zantro\'s own ' +
     'entry shows at once', async () => {
  const tabs = [{id: 1, index: 0, windowId: 1, url: 'http://a/'},
                {id: 2, index: 1, windowId: 1, url: 'http://b/'},
                {id: 3, index: 2, windowId: 1, url: 'about:blank'}];
  const {context, ports, icons} = load({tabs, answer: hostOf(['http://b/'])});
  const queries = () => plain(ports.map((p) => p.posted[0]).filter((m) => m.query === 'listed'));
  await context.showState(1, 'http://a/', undefined, 1);
  assert.deepEqual(queries(), [{query: 'listed', urls: ['http://a/', 'http://b/']}]);
  await context.showState(2, 'http://b/', undefined, 1);
  assert.equal(queries().length, 1, 'the switch to another tab of the window asks nothing');
  assert.deepEqual(plain(icons), [[1, 'icon.png'], [2, 'icon-listed.png']]);
  // Back to the first tab: it shows its state already, and nothing is set; once it navigates
  // (the browser drops its state then), it is set again.
  await context.showState(1, 'http://a/', undefined, 1);
  assert.equal(icons.length, 2, 'a tab that shows its state already');
  context.onUpdated(1, {status: 'loading'}, {active: false});
  await context.showState(1, 'http://a/', undefined, 1);
  assert.deepEqual(plain(icons.at(-1)), [1, 'icon.png']);
  assert.equal(icons.length, 3);
  // zantro adds the first tab's page: listed at once, without a question.
  await context.add('http://a/', Promise.resolve({title: 'A', url: 'http://a/', sw: 1, depth: 0}),
                    {id: 1, url: 'http://a/'});
  await context.showState(1, 'http://a/', undefined, 1);
  assert.equal(queries().length, 1);
  assert.deepEqual(plain(icons.at(-1)), [1, 'icon-listed.png']);
  // A window of more addresses than one message holds: as many as it holds, the tab's first.
  const crowd = Array.from({length: 2000}, (_, i) => ({
    id: 10 + i, index: i, windowId: 3, url: `http://c.example/${i}/${'p'.repeat(600)}`}));
  const {context: crowded, ports: asked} = load({tabs: crowd, answer: hostOf()});
  await crowded.showState(10, crowd[0].url, undefined, 3);
  const [question] = plain(asked.map((p) => p.posted[0]));
  assert.ok(Buffer.byteLength(JSON.stringify(question)) <= 1024 * 1024);
  assert.ok(question.urls.length > 900 && question.urls[0] === crowd[0].url, 'as many as it holds');
  // Once the answers are older than their lifetime, the host is asked again.
  context.stateLifetime = -1;
  context.knownState('http://a/', true);
  await context.showState(1, 'http://a/', undefined, 1);
  assert.equal(queries().length, 2);
});

test('a title written with characters replaced is told so, in both languages, also with the ' +
     'button on the toolbar', async () => {
  const cases = [
    {name: 'none replaced', replaced: undefined, lang: 'en', shown: []},
    {name: 'a count of 0', replaced: 0, lang: 'en', shown: []},
    {name: 'a count that is no number', replaced: '2', lang: 'en', shown: []},
    {name: 'two replaced', replaced: 2, lang: 'en',
     shown: [['Added to the patrol list',
              'Heart \u2665 \u2013 2\nSome characters were written as ?']]},
    {name: 'in Japanese', replaced: 1, lang: 'ja',
     shown: [['巡回リストに追加しました', 'Heart \u2665 \u2013 2\n一部の文字は ? で記録しました']]},
  ];
  for (const c of cases) {
    const written = c.replaced === undefined ? {ok: true} : {ok: true, replaced: c.replaced};
    const {context, notes, badges} =
        load({lang: c.lang, answer: (m) => m.query ? {ok: true, listed: false} : written});
    const reply = await context.add('http://a/', Promise.resolve(
        {title: 'Heart \u2665 \u2013 2', url: 'http://a/', sw: 1, depth: 0}));
    await settle();
    assert.equal(reply.ok, true, c.name);
    assert.equal(badges[0], 'OK', c.name);
    assert.deepEqual(notes.map((n) => [n.title, n.message]), c.shown, c.name);
  }
  // A window's tabs: the summary says it on a line of its own.
  const tabs = [{id: 1, index: 0, windowId: 1, url: 'http://a/', title: 'A'},
                {id: 2, index: 1, windowId: 1, url: 'http://b/', title: 'B \u2665'}];
  const {context, notes} = load({tabs, answer: (m) => ({ok: true, results: m.entries.map(
      (e) => e.url === 'http://b/' ? {ok: true, replaced: 1} : {ok: true})})});
  await context.addWindow({windowId: 1});
  assert.deepEqual(notes.map((n) => [n.title, n.message]),
                   [['Tabs of this window added: 2',
                     'Skipped: 0 (already in the list, too long, or not a page).\n' +
                     'Some characters were written as ?']]);
});

test('the helper\'s own words stay out of the sentence, in both languages', async () => {
  for (const lang of ['en', 'ja']) {
    const {context} = load({lang});
    const shown = context.failureNote(
        {ok: false, code: 'bad-message', error: 'message is not JSON'}, 'Page');
    assert.ok(!shown.message.includes('message is not JSON'), `${lang}: ${shown.message}`);
    assert.equal(shown.message.split('\n')[1], getMessage('hostRefused', [], languages[lang]));
  }
});

// The host reads a message of 1 MiB whole: a batch of a window's entries, or of its addresses,
// is sent whole when it is exactly that long with the commas between its items, and split one
// byte past it.
test('a window\'s batch is at most 1 MiB with its commas counted', async () => {
  const LARGEST = 1024 * 1024;
  const bytes = (value) => Buffer.byteLength(JSON.stringify(value));
  for (const past of [0, 1]) {
    // Entries: the last one's title fills the message to its size.
    const {context} = load();
    const item = (title) => ({title, url: 'http://a/', sw: 1, depth: 0});
    const items = Array.from({length: 3}, () => item('x'.repeat(300000)));
    const fill = LARGEST + past - bytes({entries: [...items, item('')]});
    items.push(item('y'.repeat(fill)));
    assert.equal(bytes({entries: items}), LARGEST + past);
    assert.deepEqual(plain(context.batches(items).map((b) => b.length)), past ? [3, 1] : [4],
                     `entries, ${past} byte past`);

    // Addresses of a window's tabs, asked with the tab's own first.
    const urls = Array.from({length: 1200}, (_, i) => `http://c.example/${i}/${'p'.repeat(900)}`);
    const ask = {query: 'listed', urls};
    while (bytes(ask) > LARGEST + past) urls.pop();
    // The last address fills the rest: a new one, or the one before made longer.
    if (LARGEST + past - bytes(ask) < 40) urls.pop();
    const last = 'http://c.example/last/';
    urls.push(last + 'q'.repeat(LARGEST + past - bytes({query: 'listed', urls: [...urls, last]})));
    assert.equal(bytes(ask), LARGEST + past);
    const tabs = urls.map((url, i) => ({id: 10 + i, index: i, windowId: 3, url}));
    const {context: asking, ports} = load({tabs, answer: hostOf()});
    await asking.showState(10, urls[0], undefined, 3);
    const [question] = plain(ports.map((p) => p.posted[0]));
    assert.equal(question.urls.length, past ? urls.length - 1 : urls.length,
                 `addresses, ${past} byte past`);
  }
});

test('each mark on the button has a colour of its own', async () => {
  const cases = [
    {name: 'added', listed: [], badge: 'OK', colour: '#1a7f37'},
    {name: 'already listed', listed: ['http://a/'], badge: 'IN', colour: '#0b57d0'},
  ];
  for (const c of cases) {
    const {context, badges, colours} = load({answer: hostOf(c.listed)});
    await context.add('http://a/',
                      Promise.resolve({title: 'A', url: 'http://a/', sw: 1, depth: 0}));
    assert.deepEqual([badges[0], colours], [c.badge, [c.colour]], c.name);
  }
});

// Places a text takes on a line: two for a full-width character.
function width(value) {
  let places = 0;
  const wide = /[\u2e80-\ua4cf\uac00-\ud7a3\uf900-\ufaff\uff00-\uff60\uffe0-\uffe6]/;
  for (const c of value) places += wide.test(c) ? 2 : 1;
  return places;
}

// Every notification in both languages fits where the browsers show them: Chromium's popup
// (a title line of about 36 places, which it cuts after about 15 full-width characters, and
// four lines of text of
// about 36 places) and a Windows notification (a title and about three lines): the title on one
// line, the page's title on one, the rest on two of Windows' or three of Chromium's.
test('every notification fits, in both languages', () => {
  for (const lang of ['en', 'ja']) {
    const {context} = load({lang});
    const t = (name, ...args) => getMessage(name, args, languages[lang]);
    const page = 'A page whose title goes on for longer than one line of a notification holds';
    const codes = ['host-missing', 'host-forbidden', 'host-failed', 'no-answer', 'reply-lost',
                   'no-settings', 'bad-settings', 'cannot-open', 'cannot-seek', 'cannot-write',
                   'cannot-read', 'too-long', 'no-address'];
    const notes = [
      context.note(t('factAdded'), page),
      context.note(t('factAdded'), page, t('charactersReplaced')),
      context.note(t('factWindowAdded', '100'), '',
                   `${t('windowSkipped', '100')}\n${t('charactersReplaced')}`),
      context.note(t('factNowListed'), page, t('answeredLate')),
      context.note(t('factListed', '123456'), page, t('notAddedAgain'), true),
      context.note(t('factWindowAdded', '100'), '', t('windowSkipped', '100')),
      context.note(t('factNotAdded'), '', t('windowNeedsPermission')),
      context.note(t('factPageRefused'), '', t('reasonNotAPage')),
      context.note(t('factLinkRefused'), '', t('reasonAddressTooLong')),
      context.note(t('factPageRefused'), '', t('reasonNoAddress')),
      ...codes.flatMap((code) => [context.failureNote({ok: false, code}, page),
                                  context.failureNote({ok: false, code}, page, false)]),
      context.failureNote({ok: false, code: 'bad-message', error: 'unknown query'}, page),
      ...codes.map((code) => context.partNote(1000, {ok: false, code}, true)),
      context.partNote(1000, {ok: false, code: 'no-answer'}, false),
      context.partNote(1000, {ok: false, code: 'reply-lost'}, false),
    ];
    for (const shown of notes) {
      const [first, ...rest] = shown.message.split('\n');
      const detail = first === context.oneLine(page) ? rest : [first, ...rest];
      // Without the page's line, its place holds a second line of the rest.
      if (detail.length === 2 && first !== context.oneLine(page)) detail.shift();
      assert.ok(width(shown.title) <= {en: 36, ja: 30}[lang], `${lang}: ${shown.title}`);
      assert.ok(width(context.oneLine(page)) <= 31, `${lang}: the page's line`);
      assert.ok(detail.length <= 1, `${lang}: ${shown.message}`);
      const more = detail[0] ?? '';
      assert.ok(width(more) <= 90, `${lang}: ${width(more)} places: ${more}`);
    }
  }
});
