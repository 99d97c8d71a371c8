// The main window's own script in the agent server's UI: a floating account button and a
// desktop notice when a long request finishes while the window is hidden.
(function () {
  'use strict';

  setTimeout(function () {
    try {
      document.title = 'CV:' + document.readyState + ':' + String(location.href).slice(0, 60);
    } catch (_) { /* the title is only a hint */ }
  }, 1500);

  function bridgeInvoke() {
    const bridge = window.__BRIDGE__;
    if (!bridge) return null;
    if (bridge.core && typeof bridge.core.invoke === 'function') return bridge.core.invoke;
    if (typeof bridge.invoke === 'function') return bridge.invoke;
    return null;
  }

  function onAccountClick() {
    console.log('[CV] 账号按钮被点击');
    const invoke = bridgeInvoke();
    if (!invoke) {
      alert('桥接不可用：__BRIDGE__ 未注入，无法打开账号窗口');
      return;
    }
    try {
      invoke('open_account').then(
        function () { console.log('[CV] open_account 调用成功返回'); },
        function (error) { alert('打开账号窗口失败：' + error); });
    } catch (error) {
      alert('打开账号窗口异常：' + error);
    }
  }

  function mountAccountButton() {
    if (document.getElementById('cv-account-entry') || !document.body) return;
    const button = document.createElement('div');
    button.id = 'cv-account-entry';
    button.title = '账号管理（Codex / ChatGPT 登录）';
    button.textContent = '👤';
    const style = button.style;
    style.position = 'fixed';
    style.right = '18px';
    style.bottom = '18px';
    style.zIndex = '2147483000';
    style.width = '40px';
    style.height = '40px';
    style.borderRadius = '50%';
    style.background = '#1a2027';
    style.border = '1px solid #2a323c';
    style.boxShadow = '0 2px 10px rgba(0,0,0,.35)';
    style.display = 'flex';
    style.alignItems = 'center';
    style.justifyContent = 'center';
    style.cursor = 'pointer';
    style.userSelect = 'none';
    style.fontSize = '19px';
    style.lineHeight = '1';
    button.addEventListener('mouseenter', function () { style.borderColor = '#4c9ffe'; });
    button.addEventListener('mouseleave', function () { style.borderColor = '#2a323c'; });
    button.addEventListener('click', onAccountClick);
    document.body.appendChild(button);
    console.log('[CV] 账号按钮已挂载');
  }

  mountAccountButton();
  setTimeout(mountAccountButton, 1200);
  setInterval(mountAccountButton, 3000);

  const bridge = window.__BRIDGE__;
  const notification = bridge && bridge.notification;
  if (!notification) return;
  try {
    const originalFetch = window.fetch;
    let lastNoticeAt = null;
    window.fetch = function () {
      const startedAt = Date.now();
      const result = originalFetch.apply(this, arguments);
      result.then(function () {
        const now = Date.now();
        if (document.visibilityState !== 'hidden' || now - startedAt <= 2000) return;
        if (lastNoticeAt !== null && now - lastNoticeAt <= 30000) return;
        lastNoticeAt = now;
        try {
          notification.sendNotification({ title: '鹿灯 Pellmar', body: '后台任务有新的响应完成，点击托盘图标查看' })
            .catch(function () {});
        } catch (_) { /* a notice that cannot be sent is dropped */ }
      }, function () {});
      return result;
    };
  } catch (_) { /* the page keeps its own fetch */ }
})();
