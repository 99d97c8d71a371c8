// The handles every page script keeps: the bridge (empty when it was not injected), its invoke
// (core.invoke, else a top-level invoke, else none) and $ for an element by its id.
var bridge = window.__BRIDGE__ || {};
var invoke = (bridge.core && bridge.core.invoke) ? bridge.core.invoke
  : (typeof bridge.invoke === 'function' ? bridge.invoke : null);

function $(id) { return document.getElementById(id); }
