// window.velkHost: the page's one door to the native side, injected by the
// window at document start into the top frame only.
//
//   invoke(command, args)     -> Promise of the command's JSON answer; rejects
//                                with the error text (a string). Integers that
//                                a double cannot hold come as JSON.rawJSON.
//   listen(event, handler)    handler(payload, rawJson); -> Promise of unlisten()
//   onFileDrop(handler)       handler({paths}); -> Promise of unlisten()
//   dialog.openFile({filters}), dialog.pickFolder({}),
//   dialog.saveFile({defaultPath, filters})  -> Promise of a path or null
//   opener.openPath(path), opener.openUrl(url), opener.revealItem(path)
//                             -> Promise of undefined; rejects with the error text
//
// Calls travel as JSON text through the "velk" message handler, whose reply
// is the JSON text {"ok":true,"value":...} or {"ok":false,"error":"..."}.
// Events arrive through __velkHostDeliver, called by the window with data
// arguments only.
(() => {
  'use strict';
  if (window.top !== window || 'velkHost' in window) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.velk;
  if (!channel) return;

  // Taken now, before any page script could replace them.
  const post = channel.postMessage.bind(channel);
  const jsonParse = JSON.parse;
  const stringify = JSON.stringify;
  const rawJson = typeof JSON.rawJSON === 'function' ? JSON.rawJSON : null;
  const isSafeInteger = Number.isSafeInteger;
  const digitsOnly = /^-?\d+$/;
  const longDigitRun = /\d{16}/;

  // Values are 64-bit integers, and a double rounds those beyond 2^53: such
  // an integer arrives as JSON.rawJSON of its own digits, which the page
  // shows as they are and which JSON.stringify writes back unchanged.
  function exactInteger(key, value, context) {
    if (typeof value === 'number' && !isSafeInteger(value) && context && digitsOnly.test(context.source)) {
      return rawJson(context.source);
    }
    return value;
  }
  // Only text that holds a long run of digits can hold such an integer.
  const parse = (text) => (rawJson && longDigitRun.test(text) ? jsonParse(text, exactInteger) : jsonParse(text));
  const report = typeof window.reportError === 'function'
    ? window.reportError.bind(window)
    : (error) => setTimeout(() => { throw error; });

  // A large answer comes in parts, one call each, so that the window goes on
  // painting and answering between them; joined they are the value's JSON.
  async function gather({ id, count }) {
    const pieces = [];
    for (let index = 0; index < count; index += 1) {
      let reply;
      try {
        reply = await post(stringify({ kind: 'answer.part', id, index }));
      } catch (error) {
        throw String(error);
      }
      if (typeof reply !== 'string' || reply[0] !== '+') {
        throw typeof reply === 'string' ? reply.slice(1) : 'malformed part of an answer';
      }
      pieces.push(reply.slice(1));
    }
    try {
      return parse(pieces.join(''));
    } catch (error) {
      throw String(error);
    }
  }

  // The last answer being gathered in parts, settled or not.
  let gathering = Promise.resolve();

  function request(message) {
    let text;
    try {
      text = stringify(message);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(text).then((reply) => {
      const answer = parse(reply);
      const settle = () => {
        if (answer.ok) return answer.parts ? gather(answer.parts) : answer.value;
        throw answer.error;
      };
      // Answers settle in the order they came, as they did before large
      // answers came in parts: one that comes while an earlier one is still
      // being gathered waits for it.
      const settled = gathering.then(settle);
      if (answer.ok && answer.parts) gathering = settled.then(() => {}, () => {});
      return settled;
    }, (error) => {
      throw String(error);
    });
  }

  const eventHandlers = new Map();
  const dropHandlers = new Set();

  function subscribe(set, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    const entry = { handler };
    set.add(entry);
    return Promise.resolve(() => { set.delete(entry); });
  }

  function notify(set, args) {
    // A copy: a handler may unlisten while the event is delivered.
    for (const entry of [...set]) {
      try {
        entry.handler(...args);
      } catch (error) {
        report(error);
      }
    }
  }

  function deliver(kind, text) {
    if (kind === 'events') {
      for (const [name, raw] of jsonParse(text)) {
        const set = eventHandlers.get(name);
        if (!set || set.size === 0) continue;
        let payload = null;
        try {
          payload = parse(raw);
        } catch (error) {
          report(error);
        }
        notify(set, [payload, raw]);
      }
    } else if (kind === 'drop') {
      const { paths } = jsonParse(text);
      notify(dropHandlers, [{ paths }]);
    }
  }

  const optionsOf = (options) => (options === undefined || options === null ? {} : options);
  const nothing = () => undefined;

  const host = Object.freeze({
    invoke(command, args) {
      return request({ kind: 'invoke', command: String(command), args: args === undefined ? {} : args });
    },
    listen(event, handler) {
      const name = String(event);
      if (!eventHandlers.has(name)) eventHandlers.set(name, new Set());
      return subscribe(eventHandlers.get(name), handler);
    },
    onFileDrop(handler) {
      return subscribe(dropHandlers, handler);
    },
    dialog: Object.freeze({
      openFile: (options) => request({ kind: 'dialog.openFile', options: optionsOf(options) }),
      pickFolder: (options) => request({ kind: 'dialog.pickFolder', options: optionsOf(options) }),
      saveFile: (options) => request({ kind: 'dialog.saveFile', options: optionsOf(options) }),
    }),
    opener: Object.freeze({
      openPath: (path) => request({ kind: 'opener.openPath', path }).then(nothing),
      openUrl: (url) => request({ kind: 'opener.openUrl', url }).then(nothing),
      revealItem: (path) => request({ kind: 'opener.revealItem', path }).then(nothing),
    }),
  });

  Object.defineProperty(window, 'velkHost', { value: host, enumerable: true });
  Object.defineProperty(window, '__velkHostDeliver', { value: deliver });
})();
