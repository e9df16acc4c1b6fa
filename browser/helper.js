// zantro's extension, the helper's messages: the native-messaging host com.pelorin.zantro,
// which appends an entry to the patrol list exactly as the Internet Explorer entry does, asked
// and answered, with the names of its failures when no answer comes. The background's first
// part: the others use what it declares.
'use strict';

// The browser's extension interface, which every part of the background uses.
const api = globalThis.browser ?? globalThis.chrome;

const HOST = 'com.pelorin.zantro';

// The longest message that the host reads, in bytes of UTF-8.
const LARGEST_MESSAGE = 1024 * 1024;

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
