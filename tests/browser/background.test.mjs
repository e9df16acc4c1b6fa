// The background's decisions as plain functions: background.js run in a context of its own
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
const messages = JSON.parse(fs.readFileSync(path.join(extension, '_locales/en/messages.json')));

// chrome.i18n.getMessage, as the browsers fill a message's placeholders.
function getMessage(name, substitutions = []) {
  const entry = messages[name];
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

// background.js with a stand-in browser; every listener it adds is kept, every badge it sets
// recorded.
function load() {
  const listener = () => ({addListener() {}, removeListener() {}});
  const ports = [];
  const badges = [];
  const api = {
    i18n: {getMessage},
    runtime: {
      id: 'zantro', onInstalled: listener(), onMessage: listener(), lastError: undefined,
      getURL: (file) => `chrome-extension://zantro/${file}`,
      connectNative: () => { const port = new Port(); ports.push(port); return port; },
    },
    contextMenus: {onClicked: listener(), removeAll: (f) => f(), create: (_, f) => f?.()},
    action: {
      onClicked: listener(),
      setBadgeText: ({text}) => { badges.push(text); return Promise.resolve(); },
      setBadgeBackgroundColor: () => Promise.resolve(),
      getUserSettings: () => Promise.resolve({isOnToolbar: true}),
    },
    commands: {onCommand: listener()},
    tabs: {onActivated: listener(), onUpdated: listener(), onRemoved: listener()},
    permissions: {onAdded: listener(), onRemoved: listener()},
    storage: {local: {get: () => Promise.resolve({})}, onChanged: listener()},
    notifications: {create: () => Promise.resolve('')},
  };
  const context = vm.createContext({
    chrome: api, console, Promise, Map, URL, fetch: () => Promise.reject(new Error('none')),
    setTimeout: (...a) => globalThis.setTimeout(...a),
    clearTimeout: (...a) => globalThis.clearTimeout(...a),
  });
  vm.runInContext(fs.readFileSync(path.join(extension, 'background.js'), 'utf8'), context);
  return {context, api, ports, badges};
}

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
    assert.match(context.failureText(reply), /within 10 seconds/);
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
    context.mark('OK', 'added', Promise.resolve({isOnToolbar: true}));
    mock.timers.tick(1500);
    context.mark('IN', 'listed', Promise.resolve({isOnToolbar: true}));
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
  ];
  const shown = new Set();
  for (const {reply, reason} of cases) {
    const told = context.failureText(reply);
    assert.ok(told.endsWith(getMessage(reason)), `${reply.code}: ${told}`);
    if (reply.database) assert.ok(told.includes(reply.database), `${reply.code} names the file`);
    shown.add(told);
  }
  assert.equal(shown.size, cases.length, 'no two failures are told alike');
});
