// No server answers: the application starts the stand-in with the stored keys and a cleaned
// NODE_OPTIONS, shows its UI with the main window's script, hides to the tray, notifies, and
// its quit item ends the server it started together with the server's own children.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  canConnect, cleanUp, closeWindowUntil, demoHome, pidAlive, sleep, startApp, startSessionServices, storeKey, tempDir, tray, waitFor,
} from './harness.mjs';

const ACL = (name) => `Command ${name} not allowed by ACL`;
let app, page, services, item, homes, envFile;

before(async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  services = await startSessionServices({ tray: true });
  homes = demoHome();
  envFile = path.join(tempDir('env'), 'env.json');
  await storeKey('MOONSHOT_API_KEY', 'sk-moon');
  await storeKey('MIMO_API_KEY', 'sk-mimo');
  app = await startApp({
    home: homes.home,
    kelHome: homes.kelHome,
    env: {
      KEL_STANDIN_ENV_FILE: envFile,
      KEL_STANDIN_HELPER: '1',
      NODE_OPTIONS: '--require=/nowhere/preload.js --max-old-space-size=256 --import=x.mjs --trace-warnings',
      QT_LOGGING_RULES: null,
    },
  });
  page = await app.page('http://127.0.0.1:3080/');
  await page.waitForSelector('#workspaces li');
  item = await services.trayItem();
});

after(cleanUp);

test('starts the server with the managed keys and the rebuilt NODE_OPTIONS', async () => {
  const started = JSON.parse(fs.readFileSync(envFile, 'utf8'));
  assert.deepEqual(started.argv, ['web', '--host', '127.0.0.1', '--port', '3080', '--no-open']);
  assert.equal(started.env.MOONSHOT_API_KEY, 'sk-moon');
  assert.equal(started.env.MIMO_API_KEY, 'sk-mimo');
  assert.equal(started.env.NODE_OPTIONS, '--max-old-space-size=256 --trace-warnings');
  assert.deepEqual(app.lines().filter((l) => l.startsWith('[desktop-tandrel]')), [
    '[desktop-tandrel] injecting 2 managed API key(s) into kel env',
    '[desktop-tandrel] spawned kel: pnpm kel web --host 127.0.0.1 --port 3080 --no-open (+2 managed keys)',
    '[desktop-tandrel] kel is up at 127.0.0.1:3080',
  ]);
  // The web engine's start-up context dump stays off unless QT_LOGGING_RULES asks for it.
  assert.ok(!app.output.stderr.includes('qt.webenginecontext'), app.output.stderr);
  // The server's own console output went to its log file, not to ours.
  const log = fs.readFileSync(path.join(homes.kelHome, 'kel-host.log'), 'utf8');
  assert.match(log, new RegExp(`stand-in agent server ${started.pid} for 127.0.0.1:3080`));
  assert.ok(!app.output.stdout.includes('stand-in agent server'));
});

test('the main window shows the server UI titled and sized as the product', async () => {
  const names = await page.$$eval('#workspaces li b', (els) => els.map((e) => e.textContent));
  assert.deepEqual(names, ['示例工作区', 'Second <b>']);
  const size = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
  assert.deepEqual(size, [1366, 850]);
  await waitFor(() => page.evaluate(() => document.title.startsWith('CV:complete:http://127.0.0.1:3080/')), 'the page title tag');
  const info = await tray(item, 'info');
  assert.equal(info.tooltip, '鹿灯 Pellmar');
  assert.deepEqual(info.items, ['显示主窗口', '用量成本看板', '账号管理（Codex / ChatGPT）…', '随口说（贴文本小爱播报）…', '发送测试通知', '退出（结束本壳拉起的 kel）']);
});

test('bridge calls from the allowed origin pass the grant check; others are refused', async () => {
  const results = await page.evaluate(async () => {
    const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) }));
    const { invoke } = window.__BRIDGE__.core;  // detached, as the pages call it
    const { listen } = window.__BRIDGE__.event;
    const unlisten = await listen('test://nothing', () => {});
    return {
      restore: await settle(invoke('backup_restore', { path: '/x', hash: 'abc' })),
      unknown: await settle(invoke('no_such_command')),
      folder: await settle(invoke('open_folder', { path: '/nonexistent/pellmar-e2e' })),
      granted: await settle(window.__BRIDGE__.notification.isPermissionGranted()),
      pending: await settle(invoke('plugin:notification|get_pending')),
      unlistenIsFunction: typeof unlisten === 'function',
      unlisten: await settle(unlisten()),
      channelHidden: typeof window.qt === 'undefined',
    };
  });
  assert.deepEqual(results.restore, { ok: false, e: ACL('backup_restore') });
  assert.deepEqual(results.unknown, { ok: false, e: ACL('no_such_command') });
  // open_folder is granted to the main window: whatever it answers, it is not a refusal.
  assert.notEqual(results.folder.e, ACL('open_folder'));
  assert.deepEqual(results.granted, { ok: true, v: true });
  // The desktop's notification service keeps no lists: that part of the service is granted to no window.
  assert.deepEqual(results.pending, { ok: false, e: ACL('plugin:notification|get_pending') });
  assert.equal(results.unlistenIsFunction, true);
  assert.deepEqual(results.unlisten, { ok: true, v: null });
  assert.equal(results.channelHidden, true);
});

test('the account button is mounted once and comes back after the page removes it', async () => {
  await page.waitForSelector('#cv-account-entry');
  assert.equal(await page.$$eval('[id="cv-account-entry"]', (els) => els.length), 1);
  const style = await page.$eval('#cv-account-entry', (el) => [el.textContent, el.title, getComputedStyle(el).position, getComputedStyle(el).right]);
  assert.deepEqual(style, ['👤', '账号管理（Codex / ChatGPT 登录）', 'fixed', '18px']);
  await page.evaluate(() => document.getElementById('cv-account-entry').remove());
  // The next mount round (every 3 s) brings it back.
  await waitFor(() => page.$('#cv-account-entry'), 'the account button to return', Infinity, 50);
  await sleep(3200);  // another mount round must not add a second one
  assert.equal(await page.$$eval('[id="cv-account-entry"]', (els) => els.length), 1);
});

test('closing hides the window; a long request while hidden sends one notice per 30 s', async () => {
  await closeWindowUntil('鹿灯 Pellmar', () => page.evaluate(() => document.visibilityState === 'hidden'), 'the window to hide');
  assert.equal(pidAlive(app.child.pid), true);
  const before = services.notifications().length;
  await page.evaluate(() => fetch('/slow?ms=2200').then((r) => r.text()));
  const notice = { app: '鹿灯 Pellmar', summary: '鹿灯 Pellmar', body: '后台任务有新的响应完成，点击托盘图标查看', desktopEntry: 'pellmar' };
  await waitFor(() => services.notifications().length > before, 'the long-request notice');
  assert.deepEqual(services.notifications().slice(before), [notice]);
  await page.evaluate(() => Promise.all([fetch('/slow?ms=2200'), fetch('/slow?ms=100')]));
  await sleep(300);
  assert.equal(services.notifications().length, before + 1, 'a second notice within 30 s');
});

test('the tray brings the window back and sends the test notification', async () => {
  await tray(item, 'activate');
  await waitFor(() => page.evaluate(() => document.visibilityState === 'visible'), 'the window to show');
  const before = services.notifications().length;
  await tray(item, 'click', '发送测试通知');
  await waitFor(() => services.notifications().length > before, 'the test notification');
  assert.deepEqual(services.notifications().at(-1), { app: '鹿灯 Pellmar', summary: '鹿灯', body: '通知通路正常 ✓', desktopEntry: 'pellmar' });
  // A short request while visible sends nothing.
  await page.evaluate(() => fetch('/slow?ms=10'));
  await sleep(200);
  assert.equal(services.notifications().length, before + 1);
});

test('the usage dashboard item says so in a notification when no dashboard is installed', async () => {
  // The build tree has none beside the checkout or the executable.
  const before = services.notifications().length;
  await tray(item, 'click', '用量成本看板');
  await waitFor(() => services.notifications().length > before, 'the notification');
  const [notice] = services.notifications().slice(before);
  assert.equal(notice.summary, '用量成本看板打开失败');
  assert.match(notice.body, /^没有安装用量成本看板：未找到同时含 scan\.mjs 与 dashboard\.html 的 token-meter 文件夹（已查找：.*token-meter.*）$/);
});

test('the tray opens the account and quick-say windows on threads of their own', async () => {
  const log = () => {
    try {
      return fs.readFileSync(path.join(homes.kelHome, 'desktop-tandrel.log'), 'utf8');
    } catch (_) {
      return '';
    }
  };
  await tray(item, 'click', '账号管理（Codex / ChatGPT）…');
  await app.page('pellmar://localhost/account.html?v=1788025298');
  await tray(item, 'click', '随口说（贴文本小爱播报）…');
  await app.page('pellmar://localhost/quicksay.html?v=1788025298');
  assert.match(log(), / open_account_window: 进入\n/);
  assert.match(log(), / open_quick_say_window: 进入\n/);
  // The tray calls the openers itself, not the commands that pages call.
  assert.doesNotMatch(log(), /command open_account: 调用/);
});

test('quit ends the application with 0 and the server it started, with its children', async () => {
  const started = JSON.parse(fs.readFileSync(envFile, 'utf8'));
  assert.equal(pidAlive(started.pid), true);
  assert.equal(pidAlive(started.helperPid), true);
  await tray(item, 'click', '退出（结束本壳拉起的 kel）');
  const { code } = await app.exited;
  assert.equal(code, 0);
  await waitFor(() => !pidAlive(started.pid) && !pidAlive(started.helperPid), 'the server and its helper to end', 5000);
  assert.equal(await canConnect(3080), false);
});
