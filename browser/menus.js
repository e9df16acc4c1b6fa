// zantro's extension: adds the page, or the page behind a link, to the patrol list, unless the
// list holds the address already. One context-menu entry, on pages and on links; the toolbar
// button and a keyboard shortcut add the page shown, and the button's own menu every tab of its
// window. With the user's consent (the optional "tabs" permission) the button shows whether the
// page shown is in the list. This part: the menus, the button and the shortcut, and the entry
// each makes; the background's last, which adds their listeners.
'use strict';

const MENU_ID = 'zantro';
const WINDOW_MENU_ID = 'zantro-window';
const COMMAND = 'add-page';

// The patrol program checks the entry (sw 1) and patrols the page itself (depth 0).
const SW = 1;
const DEPTH = 0;
// An entry's line, "title TAB url TAB sw TAB depth CR LF", and its NUL fill at most this many
// bytes in the ANSI code page, where each character takes one byte at least.
const LINE_SIZE = 1024;
const LINE_FRAME = `\t\t${SW}\t${DEPTH}\r\n`.length + 1;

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

// Whether a patrol program can fetch the address: a web or FTP page, or a local file, but not
// the browser's own pages, a blank or new tab, data, blobs, scripts or an extension's pages.
function canBeAdded(url) {
  return /^(https?|ftp|file):/i.test(url ?? '');
}

// The fewest bytes that a text takes in an entry's line: a character each, up to a NUL, which
// ends it.
function leastBytes(value) {
  const end = value.indexOf('\0');
  let count = 0;
  for (const _ of end < 0 ? value : value.slice(0, end)) count++;
  return count;
}

// Whether an address could be in an entry's line at all (with a title of one character), and
// whether an entry could: one that cannot is refused before anything is sent.
function addressFits(url) {
  return leastBytes(url ?? '') + 1 + LINE_FRAME <= LINE_SIZE;
}
function entryFits({title, url}) {
  return leastBytes(title) + leastBytes(url) + LINE_FRAME <= LINE_SIZE;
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

// Success, or a page already listed, is a short mark on the toolbar button that goes by
// itself, on a colour of its own (white on green, white on blue), readable on light and dark
// toolbars; when the button is not on the toolbar (a new extension sits in the browser's
// extensions menu), the mark would go unseen, and a notification says it.
// (An earlier mark's timer would take a newer mark away early: it is stopped.)
// (Where the button is is asked for as the click comes, while the host starts: placed. The
// browser shows the mark and the notification by itself while the click's handling ends.)
const BADGE_COLOURS = {added: '#1a7f37', listed: '#0b57d0'};
let badgeTimer;
async function mark(badge, colour, shown, placed, always = false) {
  clearTimeout(badgeTimer);
  api.action.setBadgeBackgroundColor?.({color: colour})?.catch?.(() => {});
  api.action.setBadgeTextColor?.({color: '#ffffff'})?.catch?.(() => {});
  api.action.setBadgeText({text: badge}).catch(() => {});
  badgeTimer = setTimeout(() => api.action.setBadgeText({text: ''}), 2000);
  const settings = await placed;
  if (always || (settings && !settings.isOnToolbar)) tell(shown);
}

// A page that cannot be added is refused before anything is sent: one whose address the
// browser keeps from extensions, one that a patrol program cannot fetch, or one whose address
// no entry can hold. A link is told as a link.
function refusal(url) {
  if (!url) return {ok: false, code: 'no-address'};
  if (!canBeAdded(url)) return {ok: false, code: NOT_A_PAGE};
  return addressFits(url) ? null : {ok: false, code: TOO_LONG};
}

function refuse(reply, link) {
  const why = reply.code === NOT_A_PAGE ? text('reasonNotAPage') :
      reply.code === TOO_LONG ? text('reasonAddressTooLong') : reason(reply);
  const shown = note(text(link ? 'factLinkRefused' : 'factPageRefused'), '', why);
  tell(shown);
  return {...reply, error: told(shown)};
}

// Sends the entry for the address (or the promise of it) and shows how it went; gives the
// host's reply, or one in its shape when the host could not be reached or gave no answer. An
// entry that no line can hold is not sent.
async function add(url, made, tab, link = false) {
  const refused = refusal(url);
  if (refused) return refuse(refused, link);
  const answer = ask(made.then((item) => entryFits(item) ? item :
      Promise.reject({ok: false, code: TOO_LONG})));
  const placed = api.action.getUserSettings?.().catch(() => null);
  notificationIcon();
  const {unsure, ...reply} = await answer;
  const item = await made, {title} = item;
  // Once the entry went out, "not added" is told only when it is known: the host is asked
  // whether the list holds the address now.
  const listed = unsure ? await ask({query: 'listed', url: item.url}) : null;
  if (reply.ok || reply.code === 'already-listed' || listed?.listed === true) {
    const replaced = reply.ok && lost(reply);
    if (reply.ok) await mark('OK', BADGE_COLOURS.added, note(text('factAdded'), title, replaced),
                             placed, !!replaced);
    else if (listed) await mark('OK', BADGE_COLOURS.added,
                                note(text('factNowListed'), title, text('answeredLate')), placed);
    else await mark(text('badgeListed'), BADGE_COLOURS.listed,
                    note(text('factListed', String(reply.line)), title, text('notAddedAgain'),
                         true), placed);
    knownState(url, true);
    if (tab && url === tab.url) await showState(tab.id, url, true);
    return listed ? {ok: true, late: true} : reply;
  }
  const shown = failureNote(reply, title, listed ? listed.ok && listed.listed === false : true);
  tell(shown);
  return reply.error ? reply : {...reply, error: told(shown)};
}

// What a click on the menu entry does.
function onMenuClicked(info, tab) {
  if (info.menuItemId === WINDOW_MENU_ID) return addWindow(tab);
  if (info.menuItemId !== MENU_ID) return Promise.resolve(null);
  const url = info.linkUrl || (info.pageUrl ?? tab.url);
  return add(url, asChosen(entryFor(info, tab)), tab, !!info.linkUrl);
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

// Every tab of the window that can be added, in tab order: a tab that cannot be added (no
// page, or an address or title too long for a line) is skipped, and the others are sent. The
// permission is asked for at once, within the user's click (a browser asks the user only the
// first time). Gives the host's reply, and says how many were added and how many skipped.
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
      await notify(note(text('factNotAdded'), '', text('windowNeedsPermission')));
      return {ok: false, code: 'no-permission'};
    }
    const tabs = (await api.tabs.query({windowId: tab.windowId})).sort((a, b) => a.index - b.index);
    const entries = tabs.filter((t) => canBeAdded(t.url)).map((t) => entry(tabTitle(t), t.url))
        .filter(entryFits);
    const {reply, known, results} = entries.length ? await addEntries(entries) :
        {reply: {ok: true, results: []}, results: []};
    const added = results.filter((r) => r.ok).length;
    results.forEach((r, i) => {
      if (r.ok || r.code === 'already-listed') knownState(entries[i].url, true);
    });
    if (!reply.ok) {
      await notify(added ? partNote(added, reply, known) : failureNote(reply, '', known));
      return added ? {...reply, added} : reply;
    }
    // Characters written as the list's code page replaces them are told on a line of their own.
    const replaced = results.map(lost).find(Boolean);
    await notify(note(text('factWindowAdded', String(added)), '',
                      [text('windowSkipped', String(tabs.length - added)), replaced]
                          .filter(Boolean).join('\n')));
    await showStates();
    return reply;
  });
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
// does and the host is ended when it does not answer; the reply comes with its reason and its
// origins worded.
function onMessage(message, sender, sendResponse) {
  if (sender.id !== api.runtime.id || message?.query !== 'status') return false;
  ask({query: 'status'}).then((reply) => sendResponse({...reply, reason: reason(reply),
                                                     origins: origins(reply)}));
  return true;
}

api.contextMenus.onClicked.addListener(onMenuClicked);
api.action.onClicked.addListener(addPage);
api.commands.onCommand.addListener(onCommand);
api.runtime.onMessage.addListener(onMessage);
