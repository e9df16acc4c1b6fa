// zantro's extension, the kept state: the user's choices, and what the toolbar button shows
// for the page of each tab, whether the patrol list holds it, as the helper last told it.
'use strict';

// What the button's state and a window's tabs need: the address and title of every tab.
const TABS = {permissions: ['tabs']};

// The user's choices on the options page.
const DEFAULTS = {again: false, showState: false};

// How long the button's state of a page stays as the host last told it: an entry that another
// program adds to the list shows once it is over; zantro's own entries show at once.
var stateLifetime = 30000;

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

api.tabs.onActivated.addListener(onActivated);
api.tabs.onUpdated.addListener(onUpdated);
api.tabs.onRemoved.addListener((tabId) => (asked.delete(tabId), shownStates.delete(tabId)));
api.permissions.onAdded.addListener(showStates);
api.permissions.onRemoved.addListener(showStates);
