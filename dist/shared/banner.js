// The error banner: every uncaught script error adds one more banner at the top of the window.
window.onerror = function (message, source, line, column) {
  try {
    var pre = document.createElement('pre');
    pre.style.cssText = 'position:fixed;top:0;left:0;right:0;z-index:99999;background:#5a1d1d;' +
      'color:#ffb4b4;padding:8px;font-size:11px;white-space:pre-wrap;margin:0';
    pre.textContent = 'JS 错误: ' + message + '\n@ ' + (source || '?') + ':' + line + ':' + column;
    (document.body || document.documentElement).appendChild(pre);
  } catch (e) { /* the banner must never raise a second error */ }
};
