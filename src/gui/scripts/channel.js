// Runs in the application's own script world of the main frame, after qwebchannel.js: carries
// the page's calls to the native endpoint and its answers back. Each message names the
// document's real address, which page scripts cannot change, so the application can refuse a
// call from a document that is being replaced, and this document's own token: the application
// sends it back with every reply and event, and anything meant for another document of the
// window (an earlier one of the same origin included) is dropped here.
(function () {
  'use strict';
  const queue = [];
  let endpoint = null;
  const words = new Uint32Array(4);
  crypto.getRandomValues(words);
  const token = Array.from(words, function (word) { return word.toString(16).padStart(8, '0'); }).join('');

  function post(fields) {
    const text = JSON.stringify(Object.assign({ href: String(location.href), token: token }, fields));
    if (endpoint) endpoint.post(text);
    else queue.push(text);
  }

  // The call's id and command as this world's reader sees them, sent beside the call's text:
  // a call that the application cannot read (a number out of its range, a lone surrogate) is
  // then still answered instead of leaving the page's promise waiting.
  function callFields(detail) {
    try {
      const call = JSON.parse(detail);
      if (!call || typeof call !== 'object') return {};
      const fields = {};
      if (typeof call.id === 'number' || typeof call.id === 'string') fields.id = call.id;
      if (typeof call.cmd === 'string') fields.cmd = call.cmd;
      return fields;
    } catch (_) {
      return {};
    }
  }

  document.addEventListener('__pellmar_call', function (event) {
    if (typeof event.detail !== 'string') return;
    post(Object.assign({ message: event.detail }, callFields(event.detail)));
  });

  post({ hello: true });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    endpoint = channel.objects.pellmarBridge;
    endpoint.deliver.connect(function (text) {
      let envelope;
      try {
        envelope = JSON.parse(text);
      } catch (_) {
        return;
      }
      if (!envelope || envelope.token !== token || typeof envelope.text !== 'string') return;
      document.dispatchEvent(new CustomEvent('__pellmar_reply', { detail: envelope.text }));
    });
    for (const text of queue.splice(0)) endpoint.post(text);
  });
})();
