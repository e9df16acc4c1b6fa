// zantro's extension: one context-menu entry, on pages and on links, that adds the page or
// the link to the patrol list through the native-messaging host com.pelorin.zantro, which
// appends the entry exactly as the Internet Explorer entry does.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;
const HOST = 'com.pelorin.zantro';
const MENU_ID = 'zantro';
// The patrol program checks the entry (sw 1) and patrols the page itself (depth 0).
const SW = 1;
const DEPTH = 0;

// Each start of the background makes the one entry anew. Resolves to null once it exists, or
// to the text of what went wrong.
// (Callbacks, not promises: browsers before Chrome 123 give no promise here.)
const menuReady = new Promise((resolve) => api.contextMenus.removeAll(() => {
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

function linkText(href) {
  for (const link of document.querySelectorAll('a[href], area[href]')) {
    if (link.href === href) return link.innerText ?? '';
  }
  return '';
}

function pageTitle() {
  return document.title;
}

// The entry for the page or the link that the menu was opened on.
async function entryFor(info, tab) {
  if (info.linkUrl) {
    // Firefox gives the link's text (its address when it has none); Chromium does not.
    const text = info.linkText ?? await readPage(info, tab, linkText, [info.linkUrl]) ?? '';
    return {title: text.trim() || info.linkUrl, url: info.linkUrl, sw: SW, depth: DEPTH};
  }
  // A browser names a page without a title after its address in its own way: the document's
  // own title decides.
  const url = info.pageUrl ?? tab.url ?? '';
  const title = await readPage({frameId: 0}, tab, pageTitle) ?? tab.title ?? '';
  return {title: title.trim() || url, url, sw: SW, depth: DEPTH};
}

// The host's reply, or one in its shape when the host could not be reached.
async function send(entry) {
  try {
    const reply = await api.runtime.sendNativeMessage(HOST, entry);
    if (reply && typeof reply.ok === 'boolean') return reply;
    return {ok: false, error: 'zantro-host.exe gave no answer: run setting -s in the install folder'};
  } catch (error) {
    return {
      ok: false,
      error: `zantro-host.exe could not be reached (${error.message}): ` +
             'run setting -s in the install folder',
    };
  }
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

// What a click on the entry does; gives the host's reply.
async function onMenuClicked(info, tab) {
  if (info.menuItemId !== MENU_ID) return null;
  const reply = await send(await entryFor(info, tab));
  if (reply.ok) await showAdded();
  else await notify(reply.error);
  return reply;
}

api.contextMenus.onClicked.addListener(onMenuClicked);
