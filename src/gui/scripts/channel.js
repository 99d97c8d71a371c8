// Runs in the application's own script world of the main frame, after qwebchannel.js: carries
// the page's calls to the native endpoint and its answers back. Each message names the
// document's real address, which page scripts cannot change, so the application can refuse a
// call from a document that is being replaced.
(function () {
  'use strict';
  const queue = [];
  let endpoint = null;

  function post(fields) {
    const text = JSON.stringify(Object.assign({ href: String(location.href) }, fields));
    if (endpoint) endpoint.post(text);
    else queue.push(text);
  }

  document.addEventListener('__pellmar_call', function (event) {
    if (typeof event.detail === 'string') post({ message: event.detail });
  });

  post({ hello: true });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    endpoint = channel.objects.pellmarBridge;
    endpoint.deliver.connect(function (text) {
      document.dispatchEvent(new CustomEvent('__pellmar_reply', { detail: text }));
    });
    for (const text of queue.splice(0)) endpoint.post(text);
  });
})();
