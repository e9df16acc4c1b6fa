// zantro's extension: adds the page, or the page behind a link, to the patrol list through
// the native-messaging host com.pelorin.zantro, which appends the entry exactly as the
// Internet Explorer entry does. One context-menu entry, on pages and on links; the toolbar
// button and a keyboard shortcut add the page shown.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;
const HOST = 'com.pelorin.zantro';
const MENU_ID = 'zantro';
const COMMAND = 'add-page';
// The patrol program checks the entry (sw 1) and patrols the page itself (depth 0).
const SW = 1;
const DEPTH = 0;

// A text in the browser's language.
function text(name, ...substitutions) {
  return api.i18n.getMessage(name, substitutions);
}

// Each start of the background makes the one entry anew. Resolves to null once it exists, or
// to the text of what went wrong.
// (Callbacks, not promises: browsers before Chrome 123 give no promise here. And var, not
// const: a property of the background's global object, as its functions are.)
var menuReady = new Promise((resolve) => api.contextMenus.removeAll(() => {
  api.contextMenus.create(
    {id: MENU_ID, title: 'QV巡回', contexts: ['page', 'link']},
    () => resolve(api.runtime.lastError ? api.runtime.lastError.message : null));
}));

// Reads from the page that the menu was opened on, through the access that the user's click
// grants; null when it cannot be read.
async function readPage(info, tab, func, args = []) {
  try {
    const [found] = await api.scripting.executeScript(
        {target: {tabId: tab.id, frameIds: [info.frameId ?? 0]}, func, args});
    return found?.result ?? null;
  } catch {
    return null;
  }
}

// A shop or news page often puts a picture and a title on the same address: the first link
// to it that has a text names it.
function linkText(href) {
  for (const link of document.querySelectorAll('a[href], area[href]')) {
    const text = link.href === href ? (link.innerText ?? '').trim() : '';
    if (text) return text;
  }
  return '';
}

function pageTitle() {
  return document.title;
}

// A title cut inside a surrogate pair keeps U+FFFD in place of the lone half, which is what
// Chromium sends; Firefox would send the half alone.
function wellFormed(value) {
  return value.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g,
                      '\uFFFD');
}

function entry(title, url) {
  return {title: wellFormed(title.trim() || url), url: wellFormed(url), sw: SW, depth: DEPTH};
}

// The entry for the page or the link that the menu was opened on.
async function entryFor(info, tab) {
  if (info.linkUrl) {
    // A link around a picture is named by its address. Firefox gives a link's text (its
    // address when it has none); Chromium does not.
    const text = info.mediaType === 'image' ? '' :
        info.linkText ?? await readPage(info, tab, linkText, [info.linkUrl]) ?? '';
    return entry(text, info.linkUrl);
  }
  // A browser names a page without a title after its address in its own way: the document's
  // own title decides.
  const url = info.pageUrl ?? tab.url ?? '';
  return entry(await readPage({frameId: 0}, tab, pageTitle) ?? tab.title ?? '', url);
}

// The host's reply to a message, or null when the host could not be reached or gave no
// answer. The host is started at once, while the message may still be in the making (the page
// being read): its start, which is most of the time a click takes, and the reading overlap.
function ask(message) {
  return new Promise((resolve) => {
    let port;
    try {
      port = api.runtime.connectNative(HOST);
    } catch {
      return resolve(null);
    }
    let done = false;
    const finish = (reply) => {
      if (done) return;
      done = true;
      port.disconnect();
      resolve(reply && typeof reply.ok === 'boolean' ? reply : null);
    };
    port.onMessage.addListener(finish);
    port.onDisconnect.addListener(() => finish(null));
    Promise.resolve(message).then((made) => done || port.postMessage(made), () => finish(null));
  });
}

function notify(message) {
  return api.notifications.create({
    type: 'basic',
    iconUrl: api.runtime.getURL('icon.png'),
    title: 'zantro',
    message,
  });
}

// Success is a short mark on the toolbar button that goes by itself.
async function showAdded() {
  await api.action.setBadgeText({text: 'OK'});
  setTimeout(() => api.action.setBadgeText({text: ''}), 2000);
}

// Sends the entry (or the promise of it) and shows how it went; gives the host's reply, or
// one in its shape when the host could not be reached.
async function add(made) {
  const reply = await ask(made);
  if (reply?.ok) {
    await showAdded();
    return reply;
  }
  const told = reply ? text('notAdded', reply.error) : text('hostMissing');
  await notify(told);
  return reply ?? {ok: false, error: told};
}

// What a click on the menu entry does.
async function onMenuClicked(info, tab) {
  if (info.menuItemId !== MENU_ID) return null;
  return add(entryFor(info, tab));
}

// The toolbar button and the shortcut add the page shown, as the menu's page entry does, with
// the access that the user's click or key grants.
function addPage(tab) {
  return add(entryFor({pageUrl: tab.url, frameId: 0}, tab));
}

async function onCommand(command, tab) {
  if (command !== COMMAND) return null;
  return addPage(tab ?? (await api.tabs.query({active: true, currentWindow: true}))[0]);
}

// Once installed, the options page says what to do when the host is missing or the database
// cannot be written to. Resolves to whether it opened the page.
var firstRun = new Promise((resolve) => api.runtime.onInstalled.addListener(async (details) => {
  if (details.reason !== 'install') return resolve(false);
  const ready = (await ask({query: 'status'}))?.ok === true;
  if (!ready) await api.runtime.openOptionsPage();
  resolve(!ready);
}));

api.contextMenus.onClicked.addListener(onMenuClicked);
api.action.onClicked.addListener(addPage);
api.commands.onCommand.addListener(onCommand);
