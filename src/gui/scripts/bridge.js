// The page-facing bridge: `__BRIDGE__.core.invoke` and `__BRIDGE__.event.listen`. It talks to
// the application through DOM events that carry JSON text; the native channel itself lives in
// another script world that page scripts cannot reach.
(function () {
  'use strict';
  if (window.__BRIDGE__) return;

  const CALL_EVENT = '__pellmar_call';
  const REPLY_EVENT = '__pellmar_reply';
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;

  document.addEventListener(REPLY_EVENT, function (event) {
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch (_) {
      return;
    }
    if (!message || typeof message !== 'object') return;
    if (message.type === 'reply') {
      const waiting = pending.get(message.id);
      if (!waiting) return;
      pending.delete(message.id);
      if (message.ok) waiting.resolve(message.value);
      else waiting.reject(message.value);
    } else if (message.type === 'event') {
      const handler = handlers.get(message.handler);
      if (!handler) return;
      try {
        handler({ event: message.event, id: message.handler, payload: message.payload });
      } catch (error) {
        setTimeout(function () { throw error; });
      }
    }
  });

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      const id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      const detail = JSON.stringify({ id: id, cmd: String(command), args: args === undefined ? {} : args });
      document.dispatchEvent(new CustomEvent(CALL_EVENT, { detail: detail }));
    });
  }

  function listen(event, handler) {
    const handlerId = nextId++;
    const name = String(event);
    handlers.set(handlerId, handler);
    return invoke('plugin:event|listen', { event: name, handler: handlerId }).then(
      function () {
        return function unlisten() {
          handlers.delete(handlerId);
          return invoke('plugin:event|unlisten', { event: name, handler: handlerId });
        };
      },
      function (error) {
        handlers.delete(handlerId);
        throw error;
      });
  }

  const bridge = {};
  Object.defineProperty(bridge, 'core', { value: Object.freeze({ invoke: invoke }), enumerable: true });
  Object.defineProperty(bridge, 'event', { value: Object.freeze({ listen: listen }), enumerable: true });
  Object.defineProperty(window, '__BRIDGE__', { value: bridge, enumerable: false });
})();
