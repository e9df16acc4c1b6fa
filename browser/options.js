// The options page: whether the host answers and its release, which install it is, the patrol
// database and where its path came from and
// whether an entry can be added to it, the keyboard shortcut, and what to do when something
// is missing; and the user's choices. The page's state is ready or problem once the host has
// answered (or not); its choices are shown once they are read.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;
const COMMAND = 'add-page';
const SETTING = 'setting -s';
const TABS = {permissions: ['tabs']};

function text(name, ...substitutions) {
  return api.i18n.getMessage(name, substitutions);
}

// A finding, marked good or not.
function show(id, value, good) {
  const element = document.getElementById(id);
  element.textContent = value;
  element.className = good ? 'good' : 'bad';
}

// A text of the page; the command to type stays on one line.
function fill(element, value) {
  const [before, ...after] = value.split(SETTING);
  element.replaceChildren(before);
  if (!after.length) return;
  const code = document.createElement('code');
  code.textContent = SETTING;
  element.append(code, after.join(SETTING));
}

// The host's reply to the status query, through the background, which bounds the wait; or one
// in its shape ({ok: false, code}) when none came.
async function status() {
  try {
    const reply = await api.runtime.sendMessage({query: 'status'});
    return reply && typeof reply.ok === 'boolean' ? reply : {ok: false, code: 'host-missing'};
  } catch {
    return {ok: false, code: 'host-missing'};
  }
}

// The database and why no entry can be added to it now, as the background words it.
function databaseProblem(reply) {
  const why = reply.reason ?? reply.error;
  return reply.database ? text('databaseNotWritable', reply.database, why) : why;
}

async function check() {
  document.body.dataset.state = 'checking';
  const reply = await status();
  // A host before the status query answers it as an entry without its fields, and without a
  // release.
  const current = typeof reply.version === 'string';
  // What the browser said of the helper decides the words: not found, forbidden, not started,
  // no answer, or an answer without a release.
  const unanswered = {
    'host-missing': ['hostNotFound', 'databaseUnknownMissing'],
    'host-forbidden': ['hostForbiddenStatus', 'databaseUnknownMissing'],
    'host-failed': ['hostFailedStatus', 'databaseUnknownMissing'],
    'no-answer': ['hostSilent', 'databaseUnknown'],
  };
  const [host, database] = Object.hasOwn(unanswered, reply.code) ? unanswered[reply.code] :
      current ? [] : ['hostTooOld', 'databaseUnknownOld'];
  if (host) show('host', text(host), false);
  else show('host', text('hostFound', reply.version), true);
  if (database) show('database', text(database), false);
  else if (reply.ok) show('database', text('databaseWritable', reply.database), true);
  else show('database', databaseProblem(reply), false);

  // Which install answered (the user's own comes first where both are there), and where the
  // list's path came from; unknown from a helper that does not say.
  const {install, source} = reply.origins ?? {};
  show('install', install ?? text('installUnknown'), !!install);
  document.getElementById('source').textContent = source ?? '';

  const command = (await api.commands.getAll()).find((c) => c.name === COMMAND);
  show('shortcut', command?.shortcut || text('shortcutNone'), !!command?.shortcut);
  const ready = current && reply.ok;
  // A list that the administrator's policy names is the administrator's to set right: the
  // installer would set the user's own over it.
  document.getElementById('fix').hidden = ready || reply.source === 'policy';
  // A managed computer's policy hides a helper registered for one user: the browser says only
  // that it finds none.
  document.getElementById('policy').hidden =
      !['host-missing', 'host-forbidden'].includes(reply.code);
  document.body.dataset.state = ready ? 'ready' : 'problem';
}

document.documentElement.lang = text('lang');
for (const element of document.querySelectorAll('[data-text]')) {
  fill(element, text(element.dataset.text));
}
// The choices as stored; the button's state is shown only while the browser allows the tabs'
// addresses too.
async function showChoices() {
  const chosen = await api.storage.local.get({again: false, showState: false});
  const allowed = await api.permissions.contains(TABS);
  document.getElementById('again').checked = chosen.again;
  document.getElementById('showState').checked = chosen.showState && allowed;
  document.body.dataset.choices = 'shown';
}

const again = document.getElementById('again');
again.addEventListener('change', () => api.storage.local.set({again: again.checked}));
// The browser asks the user for the permission only within the click, so it is asked at once.
const showState = document.getElementById('showState');
showState.addEventListener('change', () => {
  const granted = showState.checked ? api.permissions.request(TABS) : Promise.resolve(false);
  granted.catch(() => false).then((allowed) => {
    showState.checked = allowed;
    return api.storage.local.set({showState: allowed});
  });
});
document.getElementById('check').addEventListener('click', check);
check();
showChoices();
