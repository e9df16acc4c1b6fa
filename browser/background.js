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
// An entry's line, "title TAB url TAB sw TAB depth CR LF", and its NUL fill at most this many
// bytes in the ANSI code page, where each character takes one byte at least.
const LINE_SIZE = 1024;
const LINE_FRAME = `\t\t${SW}\t${DEPTH}\r\n`.length + 1;
// The longest message that the host reads, in bytes of UTF-8.
const LARGEST_MESSAGE = 1024 * 1024;
// How long the button's state of a page stays as the host last told it: an entry that another
// program adds to the list shows once it is over; zantro's own entries show at once.
var stateLifetime = 30000;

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

// How long a request waits for the host's reply. A host that blocks (on a database behind an
// unreachable network share, say) is then ended: the port is closed, and the browser ends the
// program. (var: the tests shorten it.)
var replyTimeout = 10000;

// Why a request got no reply, named as the host names its failures: the browser found no host
// (it is not registered for this browser, or a policy hides it), the browser's policy forbids
// it, the browser could not start it, it did not answer in time, or its reply broke off after
// the message went out. After those two the entry may or may not be written, and the reply
// says "unsure".
const HOST_MISSING = 'host-missing';
const HOST_FORBIDDEN = 'host-forbidden';
const HOST_FAILED = 'host-failed';
const NO_ANSWER = 'no-answer';
const REPLY_LOST = 'reply-lost';
const NOT_A_PAGE = 'not-a-page';
const TOO_LONG = 'too-long';
// What the browsers say when a host that ran has gone: Chrome and Edge in these words, Firefox
// in none. Anything else means that no host ran: the browser found none (Chrome's "not
// found", Firefox's "No such native application"), a policy forbids it, or it could not be
// started (Chrome's "Failed to start", Firefox's "unexpected error" for a program that it
// cannot start, which may come after the message was handed over).
const HOST_RAN = /^$|native host has exited|error when communicating with the native/i;

// Why no host ran, by the browser's words.
function notRun(words) {
  if (/forbidden/i.test(words)) return HOST_FORBIDDEN;
  if (/failed to start|unexpected error/i.test(words)) return HOST_FAILED;
  return HOST_MISSING;
}

// The host's reply to a message, or one in its shape ({ok: false, code}) when none came. The
// host is started at once, while the message may still be in the making (the page being
// read): its start, which is most of the time a click takes, and the reading overlap. A
// message that is refused in the making (a reply in its stead) is not sent.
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
          {ok: false, code: notRun(why)});
    });
    Promise.resolve(message).then((made) => {
      if (done) return;
      port.postMessage(made);
      sent = true;
    }, (refused) => finish(refused?.ok === false ? refused : {ok: false, code: HOST_MISSING}));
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

// Firefox shows no buttons on a notification: there a click on it opens the options page.
const HAS_BUTTONS = typeof api.runtime.getBrowserInfo !== 'function';
// A notification that the options page can help with is named so, which outlasts the
// background's stops.
const HELP = 'zantro-help-';

// A page's title on one line of a notification: 30 places wide, a full-width character taking
// two; a longer one is cut, and ends with "…".
const FULL_WIDTH = new RegExp('[\u1100-\u115f\u2e80-\ua4cf\uac00-\ud7a3\uf900-\ufaff' +
                              '\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6\u{20000}-\u{3fffd}]', 'u');
function oneLine(title) {
  let width = 0, cut = '';
  for (const character of title.replace(/\s+/g, ' ').trim()) {
    width += FULL_WIDTH.test(character) ? 2 : 1;
    if (width > 30) return `${cut}…`;
    cut += character;
  }
  return cut;
}

// What a notification says: what happened, as its title; the page's title, on one line, and
// why or what to do, as its text; and whether the options page can help, by the notification's
// button, or where the browser has none, by a click on it, which its text then says.
function note(fact, page, detail, help = false) {
  const lines = [page && oneLine(page), detail, help && !HAS_BUTTONS && text('clickForOptions')];
  return {title: fact, message: lines.filter(Boolean).join('\n'), help};
}

// A notification as one text, for a reply's "error".
function told(shown) {
  return shown.message ? `${shown.title}\n${shown.message}` : shown.title;
}

let notes = 0;
async function notify({title, message, help}) {
  const id = `${help ? HELP : 'zantro-'}${Date.now()}-${notes++}`;
  return api.notifications.create(id, {
    type: 'basic', iconUrl: await notificationIcon(), title, message,
    ...(help && HAS_BUTTONS && {buttons: [{title: text('openOptions')}]}),
  });
}

// A notification that the browser shows by itself while the click's handling ends.
function tell(shown) {
  notify(shown).catch(() => {});
}

// The options page, from a notification that it can help with: its button, or the
// notification itself.
function onNotificationClicked(id) {
  if (!id.startsWith(HELP)) return false;
  api.notifications.clear(id);
  api.runtime.openOptionsPage();
  return true;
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
// What the options page can help with: what the installer or the options set right.
const HELPED = new Set(['no-settings', 'bad-settings', 'cannot-open', HOST_MISSING,
                        HOST_FORBIDDEN, HOST_FAILED]);

// The entry of a table of the helper's words, or undefined for a word that this release does
// not know: the table's own entries alone, so that no word names what every object has.
function entryOf(table, word) {
  return typeof word === 'string' && Object.hasOwn(table, word) ? table[word] : undefined;
}

// The reason of a failure, in the user's language; null for a code that this release does not
// know. A path that the machine's policy names and zantro cannot use is the administrator's to
// set right.
function reason(reply) {
  if (reply.code === 'bad-settings' && reply.source === 'policy')
    return text('reasonPolicyUnusable');
  const name = entryOf(REASONS, reply.code);
  return name ? text(name) : null;
}

// Which of zantro's installs answered, and where the patrol list's path came from, in the user's
// language: {install, source}, each null where the helper does not say (a release before it
// told them, or no path read).
const INSTALLS = {machine: 'installForEveryone', user: 'installForYou'};
const SOURCES = {policy: 'sourcePolicy', user: 'sourceUser'};
function origins(reply) {
  const install = entryOf(INSTALLS, reply.install), source = entryOf(SOURCES, reply.source);
  return {install: install ? text(install) : null, source: source ? text(source) : null};
}

// A helper that never ran, by its code: what happened and what to do, by their texts' names.
const NOT_RUN = {
  [HOST_MISSING]: ['factHostMissing', 'hostMissing'],
  [HOST_FORBIDDEN]: ['factHostForbidden', 'hostForbidden'],
  [HOST_FAILED]: ['factHostFailed', 'hostFailed'],
};

// What the user is told of a request for the page that did not add it: what went wrong, as the
// notification's title, and what it means and what to do; known says whether it is known not
// to have been added, after a late or broken answer.
function failureNote(reply, page, known = true) {
  const seconds = String(replyTimeout / 1000);
  // The installer or the options would set the user's own list over the administrator's.
  const help = HELPED.has(reply.code) && reply.source !== 'policy';
  const [fact, detail] = entryOf(NOT_RUN, reply.code) ?? [];
  if (fact) return note(text(fact), page, text(detail), help);
  const unsure = text('lookBeforeAgain');
  if (reply.code === NO_ANSWER)
    return note(text('factNoAnswer'), page, known ? text('hostNoAnswer', seconds) : unsure);
  if (reply.code === REPLY_LOST)
    return note(text('factHostStopped'), page, known ? text('replyLostNotAdded') : unsure);
  const why = reason(reply);
  if (why) return note(text('factNotAdded'), page, why, help);
  // The helper's own words stay in the reply, out of the sentence in the user's language.
  return note(text('factHostRefused'), page, text('hostRefused'));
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

// What an added page's notification says: that characters of it were written as the list's
// code page replaces them, when the helper says so; such a notification is always shown.
function lost(reply) {
  return Number.isInteger(reply.replaced) && reply.replaced > 0 ? text('charactersReplaced') : '';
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

// A message's size as the host reads it: its bytes of UTF-8.
const encoder = new TextEncoder();
function messageSize(message) {
  return encoder.encode(JSON.stringify(message)).length;
}

// Entries in batches whose messages the host reads whole, in their order.
function batches(entries) {
  const frame = messageSize({entries: []});
  const made = [];
  let batch = [], size = frame;
  for (const item of entries) {
    const one = messageSize(item);
    if (batch.length && size + 1 + one > LARGEST_MESSAGE) {
      made.push(batch);
      batch = [];
      size = frame;
    }
    size += one + (batch.length ? 1 : 0); // and its comma
    batch.push(item);
  }
  if (batch.length) made.push(batch);
  return made;
}

// The window's entries sent in as few messages as the host reads, one after the other: the
// host writes each under one open of the list and skips what it lists already, also what an
// earlier message wrote. Gives the replies to each entry, or the first failure with the
// replies of the messages before it.
async function addEntries(entries) {
  const results = [];
  for (const batch of batches(entries)) {
    const {unsure, ...reply} = await ask({entries: batch});
    if (!reply.ok || !Array.isArray(reply.results) || reply.results.length !== batch.length)
      return {reply: reply.ok ? {ok: false, code: REPLY_LOST} : reply, known: !unsure, results};
    results.push(...reply.results);
  }
  return {reply: {ok: true, results}, results};
}

// A window's tabs whose later message failed after earlier ones added some: how many were
// added, and that the others were not, or may not have been, with what went wrong (the list
// file's reason, or what became of the helper).
function partNote(added, failure, known) {
  const why = reason(failure) ?? failureNote(failure, '', known).title;
  return note(text('factWindowAdded', String(added)), '',
              text(known ? 'windowRestNotAdded' : 'windowRestUnsure', why));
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

// The toolbar button's state for the page shown: whether the list holds it, by the button's
// picture and title, while the user chose this and allowed the extension the tabs' addresses.
// The host is asked for every tab of the window at once, and its answers are kept for a while
// (stateLifetime), so that a switch to another tab asks nothing; what zantro adds is known at
// once. The newest question for a tab decides; a page that cannot be added shows no state.
const asked = new Map();
const states = new Map(); // address → {listed, until}
var onStateShown = null; // the bench's hook: called with the tab and the state shown

function knownState(url, listed) {
  states.set(url, {listed, until: Date.now() + stateLifetime});
}

function keptState(url) {
  const kept = states.get(url);
  if (kept && kept.until > Date.now()) return kept.listed;
  states.delete(url);
  return undefined;
}

// Whether the list holds the address, and the other tabs of its window that nothing is kept
// for, in one question.
async function lookUp(url, windowId) {
  if (!addressFits(url)) return false; // no entry can list it
  // The answers over their time go, so that those kept stay few.
  for (const [kept, {until}] of states) if (until <= Date.now()) states.delete(kept);
  const tabs = windowId === undefined ? [] : await api.tabs.query({windowId}).catch(() => []);
  // The tab's address, and as many of the others as a message that the host reads whole holds.
  const urls = [];
  let size = messageSize({query: 'listed', urls});
  for (const u of new Set([url, ...tabs.map((t) => t.url)])) {
    if (u !== url && (!canBeAdded(u) || !addressFits(u) || keptState(u) !== undefined)) continue;
    size += messageSize(u) + (urls.length ? 1 : 0);
    if (urls.length && size > LARGEST_MESSAGE) break;
    urls.push(u);
  }
  const reply = await ask({query: 'listed', urls});
  if (!reply.ok || !Array.isArray(reply.listed) || reply.listed.length !== urls.length)
    return false;
  urls.forEach((u, i) => knownState(u, reply.listed[i] === true));
  return reply.listed[0] === true;
}

async function showState(tabId, url, listed, windowId) {
  if (!(await settings).showState || !(await api.permissions.contains(TABS))) return;
  asked.set(tabId, url);
  if (listed === undefined && canBeAdded(url)) {
    listed = keptState(url) ?? await lookUp(url, windowId);
    if (asked.get(tabId) !== url) return;
  }
  await setState(tabId, !!listed, url);
  onStateShown?.(tabId, !!listed);
}

// What the button shows for each tab, as it was set: a state that a tab shows already is not
// set again (the browser's setIcon reads the picture anew each time). The browsers drop a
// tab's own state when it navigates, and so does onUpdated here.
const shownStates = new Map(); // tab → "listed address"
function setState(tabId, listed, url) {
  const shown = url === undefined ? undefined : `${listed} ${url}`;
  if (shown !== undefined && shownStates.get(tabId) === shown) return Promise.resolve();
  shownStates.delete(tabId);
  return Promise.all([
    api.action.setIcon({tabId, path: listed ? 'icon-listed.png' : 'icon.png'}),
    api.action.setTitle({tabId, title: text(listed ? 'actionTitleListed' : 'actionTitle')}),
  ]).then(() => { if (shown !== undefined) shownStates.set(tabId, shown); },
          () => {}); // the tab is gone
}

// Each window's tab shown, or, once the user turned the state off, every tab as it was.
async function showStates() {
  const on = (await settings).showState && await api.permissions.contains(TABS);
  const tabs = await api.tabs.query(on ? {active: true} : {});
  await Promise.all(tabs.map((t) => on ? showState(t.id, t.url, undefined, t.windowId) :
      setState(t.id, false)));
}

function onActivated({tabId}) {
  return api.tabs.get(tabId).then((tab) => showState(tab.id, tab.url, undefined, tab.windowId),
                                  () => {});
}

function onUpdated(tabId, change, tab) {
  if (change.url || change.status === 'loading') shownStates.delete(tabId);
  if (!tab.active || !(change.url || change.status === 'complete')) return null;
  return showState(tabId, tab.url, undefined, tab.windowId);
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
api.notifications.onClicked.addListener(onNotificationClicked);
api.notifications.onButtonClicked?.addListener(onNotificationClicked);
api.tabs.onActivated.addListener(onActivated);
api.tabs.onUpdated.addListener(onUpdated);
api.tabs.onRemoved.addListener((tabId) => (asked.delete(tabId), shownStates.delete(tabId)));
api.permissions.onAdded.addListener(showStates);
api.permissions.onRemoved.addListener(showStates);
