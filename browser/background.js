// zantro's extension: adds the page, or the page behind a link, to the patrol list through
// the native-messaging host com.pelorin.zantro, which appends the entry exactly as the
// Internet Explorer entry does, unless the list holds the address already. One context-menu
// entry, on pages and on links; the toolbar button and a keyboard shortcut add the page shown,
// and the button's own menu every tab of its window. With the user's consent (the optional
// "tabs" permission) the button shows whether the page shown is in the list.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;
const HOST = 'com.pelorin.zantro';
const MENU_ID = 'zantro';
const WINDOW_MENU_ID = 'zantro-window';
const COMMAND = 'add-page';
// What the button's state and a window's tabs need: the address and title of every tab.
const TABS = {permissions: ['tabs']};
// The user's choices on the options page.
const DEFAULTS = {again: false, showState: false};
// The patrol program checks the entry (sw 1) and patrols the page itself (depth 0).
const SW = 1;
const DEPTH = 0;

// A text in the browser's language.
function text(name, ...substitutions) {
  return api.i18n.getMessage(name, substitutions);
}

// The menu entries, the one on pages and links and the button's own, are made anew once the
// extension is installed or updated: the browsers keep them across the starts of the
// background, which making them at each start would make slower. Resolves to null once they
// exist, or to the text of what went wrong first.
// (Callbacks, not promises: browsers before Chrome 123 give no promise here. And var, not
// const: a property of the background's global object, as its functions are.)
function makeMenus() {
  return new Promise((resolve) => api.contextMenus.removeAll(() => {
    let failure = null;
    const made = () => { failure ??= api.runtime.lastError?.message ?? null; };
    api.contextMenus.create({id: MENU_ID, title: 'QV巡回', contexts: ['page', 'link']}, made);
    api.contextMenus.create({id: WINDOW_MENU_ID, title: text('addWindow'), contexts: ['action']},
                            () => (made(), resolve(failure)));
  }));
}
var menuReady = new Promise((resolve) => api.runtime.onInstalled.addListener(
    () => resolve(makeMenus())));

// The user's choices, kept up to date: each change is taken in turn, after the ones before.
var settings = api.storage.local.get(DEFAULTS);
api.storage.onChanged.addListener((changes, area) => {
  if (area !== 'local') return;
  settings = settings.then((before) => {
    const now = {...before};
    for (const [name, {newValue}] of Object.entries(changes))
      now[name] = newValue ?? DEFAULTS[name];
    return now;
  });
  if ('showState' in changes) settings.then(showStates);
});

// Whether a patrol program can fetch the address: a web or FTP page, or a local file, but not
// the browser's own pages, a blank or new tab, data, blobs, scripts or an extension's pages.
function canBeAdded(url) {
  return /^(https?|ftp|file):/i.test(url ?? '');
}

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

// An entry as the user's choice sends it: a page already listed is added again only when the
// user chose that.
async function asChosen(made) {
  const [item, {again}] = await Promise.all([made, settings]);
  return again ? {...item, again: true} : item;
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

// How long a request waits for the host's reply. A host that blocks (on a database behind an
// unreachable network share, say) is then ended: the port is closed, and the browser ends the
// program. (var: the tests shorten it.)
var replyTimeout = 10000;

// Why a request got no reply, named as the host names its failures: the host never started
// (it is not registered, or cannot be run), it did not answer in time, or its reply broke off
// after the message went out. After those two the entry may or may not be written, and the
// reply says "unsure".
const HOST_MISSING = 'host-missing';
const NO_ANSWER = 'no-answer';
const REPLY_LOST = 'reply-lost';
const NOT_A_PAGE = 'not-a-page';
// What the browsers say when a host that ran has gone: Chrome and Edge in these words, Firefox
// in none. Anything else (not found, forbidden, failed to start, Firefox's "No such native
// application" and its "unexpected error" for a program that it cannot start, which may come
// after the message was handed over) means that no host ran.
const HOST_RAN = /^$|native host has exited|error when communicating with the native/i;

// The host's reply to a message, or one in its shape ({ok: false, code}) when none came. The
// host is started at once, while the message may still be in the making (the page being
// read): its start, which is most of the time a click takes, and the reading overlap.
function ask(message) {
  return new Promise((resolve) => {
    let port;
    try {
      port = api.runtime.connectNative(HOST);
    } catch {
      return resolve({ok: false, code: HOST_MISSING});
    }
    let done = false, sent = false;
    const finish = (reply) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      port.disconnect();
      resolve(reply);
    };
    const timer = setTimeout(
        () => finish({ok: false, code: NO_ANSWER, ...(sent && {unsure: true})}), replyTimeout);
    port.onMessage.addListener((reply) => finish(reply && typeof reply.ok === 'boolean' ? reply :
        {ok: false, code: REPLY_LOST, unsure: true}));
    port.onDisconnect.addListener((gone) => {
      const why = api.runtime.lastError?.message ?? gone?.error?.message ?? '';
      finish(sent && HOST_RAN.test(why) ? {ok: false, code: REPLY_LOST, unsure: true} :
          {ok: false, code: HOST_MISSING});
    });
    Promise.resolve(message).then((made) => {
      if (done) return;
      port.postMessage(made);
      sent = true;
    }, () => finish({ok: false, code: HOST_MISSING}));
  });
}

// The notifications' picture, read once a start of the background, as a data address: the
// browser shows a notification with it sooner than with the extension's own file.
let iconData;
function notificationIcon() {
  const file = api.runtime.getURL('icon.png');
  iconData ??= fetch(file).then((response) => response.arrayBuffer()).then(
      (bytes) => `data:image/png;base64,${btoa(String.fromCharCode(...new Uint8Array(bytes)))}`,
      () => file);
  return iconData;
}

async function notify(message) {
  return api.notifications.create(
      {type: 'basic', iconUrl: await notificationIcon(), title: 'zantro', message});
}

// A notification that the browser shows by itself while the click's handling ends.
function tell(message) {
  notify(message).catch(() => {});
}

// The host's codes of failures at the patrol database or the entry, by their texts' names.
const REASONS = {
  'no-settings': 'reasonNoSettings',
  'bad-settings': 'reasonBadSettings',
  'cannot-open': 'reasonCannotOpen',
  'cannot-seek': 'reasonCannotSeek',
  'cannot-write': 'reasonCannotWrite',
  'too-long': 'reasonTooLong',
  'no-address': 'reasonNoAddress',
  'cannot-read': 'reasonCannotRead',
};

// The reason of a failure, in the user's language; null for a code that this release does not
// know.
function reason(reply) {
  return REASONS[reply.code] ? text(REASONS[reply.code]) : null;
}

// What the user is told of a request that did not add the page; known says whether it is
// known not to have been added, after a late or broken answer.
function failureText(reply, known = true) {
  const seconds = String(replyTimeout / 1000);
  if (reply.code === HOST_MISSING) return text('hostMissing');
  if (reply.code === NO_ANSWER) return text(known ? 'hostNoAnswer' : 'hostNoAnswerUnsure', seconds);
  if (reply.code === REPLY_LOST) return text(known ? 'replyLostNotAdded' : 'replyLost');
  if (reply.code === 'no-address') return text('pageCannotBeAdded', reason(reply));
  if (reply.code === NOT_A_PAGE) return text('pageCannotBeAdded', text('reasonNotAPage'));
  const why = reason(reply);
  if (!why) return text('hostRefused', reply.error ?? '');
  return reply.database ? text('notAddedAt', reply.database, why) : text('notAdded', why);
}

// Success, or a page already listed, is a short mark on the toolbar button that goes by
// itself; when the button is not on the toolbar (a new extension sits in the browser's
// extensions menu), the mark would go unseen, and a notification says it.
// (An earlier mark's timer would take a newer mark away early: it is stopped.)
// (Where the button is is asked for as the click comes, while the host starts: placed. The
// browser shows the mark and the notification by itself while the click's handling ends.)
let badgeTimer;
async function mark(badge, told, placed) {
  clearTimeout(badgeTimer);
  api.action.setBadgeText({text: badge}).catch(() => {});
  badgeTimer = setTimeout(() => api.action.setBadgeText({text: ''}), 2000);
  const settings = await placed;
  if (settings && !settings.isOnToolbar) tell(told);
}

// A page that cannot be added is refused before anything is sent: one whose address the
// browser keeps from extensions, or one that a patrol program cannot fetch.
async function refuse(url) {
  const reply = {ok: false, code: url ? NOT_A_PAGE : 'no-address'};
  const told = failureText(reply);
  tell(told);
  return {...reply, error: told};
}

// Sends the entry for the address (or the promise of it) and shows how it went; gives the
// host's reply, or one in its shape when the host could not be reached or gave no answer.
async function add(url, made, tab) {
  if (!canBeAdded(url)) return refuse(url);
  const answer = ask(made);
  const placed = api.action.getUserSettings?.().catch(() => null);
  notificationIcon();
  const {unsure, ...reply} = await answer;
  // Once the entry went out, "not added" is told only when it is known: the host is asked
  // whether the list holds the address now.
  const listed = unsure ? await ask({query: 'listed', url: (await made).url}) : null;
  if (reply.ok || reply.code === 'already-listed' || listed?.listed === true) {
    const {title, url} = await made;
    if (reply.ok) await mark('OK', text('added', title), placed);
    else if (listed) await mark('OK', text('nowListed', title), placed);
    else await mark(text('badgeListed'), text('alreadyListed', String(reply.line), title), placed);
    if (tab && url === tab.url) await showState(tab.id, url, true);
    return listed ? {ok: true, late: true} : reply;
  }
  const told = failureText(reply, listed ? listed.ok && listed.listed === false : true);
  tell(told);
  return reply.error ? reply : {...reply, error: told};
}

// What a click on the menu entry does.
function onMenuClicked(info, tab) {
  if (info.menuItemId === WINDOW_MENU_ID) return addWindow(tab);
  if (info.menuItemId !== MENU_ID) return Promise.resolve(null);
  const url = info.linkUrl || (info.pageUrl ?? tab.url);
  return add(url, asChosen(entryFor(info, tab)), tab);
}

// The toolbar button and the shortcut add the page shown, as the menu's page entry does, with
// the access that the user's click or key grants.
function addPage(tab) {
  return add(tab.url, asChosen(entryFor({pageUrl: tab.url, frameId: 0}, tab)), tab);
}

// A tab's title, as far as the browser tells it: a page without a title is named by the
// browser after its address, with or without the scheme, and gets the address instead, as the
// page's entry does.
function tabTitle(tab) {
  const title = tab.title ?? '';
  const bare = tab.url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
  return title === tab.url || title === bare ? '' : title;
}

// Every tab of the window that can be added, in tab order, in one request: the host writes
// them under one open of the list and skips what it lists already. The permission is asked
// for at once, within the user's click (a browser asks the user only the first time). Gives
// the host's reply, and says how many were added and how many skipped.
function addWindow(tab) {
  let granted;
  try {
    granted = api.permissions.request(TABS);
  } catch (error) {
    granted = Promise.reject(error);
  }
  // Where the browser cannot ask within this click, a consent given before still counts.
  return granted.catch(() => api.permissions.contains(TABS)).then(async (allowed) => {
    if (!allowed) {
      await notify(text('windowNeedsPermission'));
      return {ok: false, code: 'no-permission'};
    }
    const tabs = (await api.tabs.query({windowId: tab.windowId})).sort((a, b) => a.index - b.index);
    const pages = tabs.filter((t) => canBeAdded(t.url));
    const {unsure, ...reply} = pages.length ?
        await ask({entries: pages.map((t) => entry(tabTitle(t), t.url))}) :
        {ok: true, results: []};
    if (!reply.ok || !Array.isArray(reply.results)) {
      await notify(failureText(reply.ok ? {ok: false, code: REPLY_LOST} : reply, !unsure));
      return reply;
    }
    const added = reply.results.filter((r) => r.ok).length;
    await notify(text('windowAdded', String(added), String(tabs.length - added)));
    await showStates();
    return reply;
  });
}

// The toolbar button's state for the page shown: whether the list holds it, by the button's
// picture and title, while the user chose this and allowed the extension the tabs' addresses.
// The newest question for a tab decides; a page that cannot be added shows no state.
const asked = new Map();
var onStateShown = null; // the bench's hook: called with the tab and the state shown
async function showState(tabId, url, listed) {
  if (!(await settings).showState || !(await api.permissions.contains(TABS))) return;
  asked.set(tabId, url);
  if (listed === undefined && canBeAdded(url)) {
    const reply = await ask({query: 'listed', url});
    if (asked.get(tabId) !== url) return;
    listed = reply.ok && reply.listed === true;
  }
  await setState(tabId, !!listed);
  onStateShown?.(tabId, !!listed);
}

function setState(tabId, listed) {
  return Promise.all([
    api.action.setIcon({tabId, path: listed ? 'icon-listed.png' : 'icon.png'}),
    api.action.setTitle({tabId, title: text(listed ? 'actionTitleListed' : 'actionTitle')}),
  ]).catch(() => {}); // the tab is gone
}

// Each window's tab shown, or, once the user turned the state off, every tab as it was.
async function showStates() {
  const on = (await settings).showState && await api.permissions.contains(TABS);
  const tabs = await api.tabs.query(on ? {active: true} : {});
  await Promise.all(tabs.map((t) => on ? showState(t.id, t.url) : setState(t.id, false)));
}

function onActivated({tabId}) {
  return api.tabs.get(tabId).then((tab) => showState(tab.id, tab.url), () => {});
}

function onUpdated(tabId, change, tab) {
  if (!tab.active || !(change.url || change.status === 'complete')) return null;
  return showState(tabId, tab.url);
}

async function onCommand(command, tab) {
  if (command !== COMMAND) return null;
  return addPage(tab ?? (await api.tabs.query({active: true, currentWindow: true}))[0]);
}

// Once installed, the options page says what to do when the host is missing or the database
// cannot be written to. Gives whether it opened the page; an update opens nothing.
async function onInstalled(details) {
  if (details.reason !== 'install') return false;
  const ready = (await ask({query: 'status'})).ok === true;
  if (!ready) await api.runtime.openOptionsPage();
  return !ready;
}
var firstRun = new Promise((resolve) => api.runtime.onInstalled.addListener(
    (details) => resolve(onInstalled(details))));

// The options page asks for the status through here, so that it waits no longer than a click
// does and the host is ended when it does not answer; the reply comes with its reason worded.
function onMessage(message, sender, sendResponse) {
  if (sender.id !== api.runtime.id || message?.query !== 'status') return false;
  ask({query: 'status'}).then((reply) => sendResponse({...reply, reason: reason(reply)}));
  return true;
}

api.contextMenus.onClicked.addListener(onMenuClicked);
api.action.onClicked.addListener(addPage);
api.commands.onCommand.addListener(onCommand);
api.runtime.onMessage.addListener(onMessage);
api.tabs.onActivated.addListener(onActivated);
api.tabs.onUpdated.addListener(onUpdated);
api.tabs.onRemoved.addListener((tabId) => asked.delete(tabId));
api.permissions.onAdded.addListener(showStates);
api.permissions.onRemoved.addListener(showStates);
