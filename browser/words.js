// zantro's extension, the words and notifications: the texts in the browser's language, what
// each notification says of what happened, and the options page opened from one.
'use strict';

// A text in the browser's language.
function text(name, ...substitutions) {
  return api.i18n.getMessage(name, substitutions);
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

// What an added page's notification says: that characters of it were written as the list's
// code page replaces them, when the helper says so; such a notification is always shown.
function lost(reply) {
  return Number.isInteger(reply.replaced) && reply.replaced > 0 ? text('charactersReplaced') : '';
}

// A window's tabs whose later message failed after earlier ones added some: how many were
// added, and that the others were not, or may not have been, with what went wrong (the list
// file's reason, or what became of the helper).
function partNote(added, failure, known) {
  const why = reason(failure) ?? failureNote(failure, '', known).title;
  return note(text('factWindowAdded', String(added)), '',
              text(known ? 'windowRestNotAdded' : 'windowRestUnsure', why));
}

api.notifications.onClicked.addListener(onNotificationClicked);
api.notifications.onButtonClicked?.addListener(onNotificationClicked);
