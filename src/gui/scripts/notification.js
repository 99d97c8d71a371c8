// Adds `__BRIDGE__.notification`: desktop notifications through the application.
(function () {
  'use strict';
  const bridge = window.__BRIDGE__;
  if (!bridge || bridge.notification) return;
  const invoke = bridge.core.invoke;

  function sendNotification(options) {
    const fields = typeof options === 'string' ? { title: options } : Object.assign({}, options);
    return invoke('plugin:notification|notify', {
      title: String(fields.title === undefined ? '' : fields.title),
      body: String(fields.body === undefined ? '' : fields.body),
    });
  }

  const notification = Object.freeze({
    isPermissionGranted: function () { return invoke('plugin:notification|is_permission_granted'); },
    requestPermission: function () { return invoke('plugin:notification|request_permission'); },
    sendNotification: sendNotification,
  });
  Object.defineProperty(bridge, 'notification', { value: notification, enumerable: true });
})();
