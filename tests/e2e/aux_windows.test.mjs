// The auxiliary windows in the running application on a 1920 × 1080 screen: each is built once
// and shown again on later opens, the result window sits at the lower right without taking the
// focus, and the pages hand pending data over through the window commands.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { canConnect, cleanUp, closeWindowUntil, demoHome, sleep, startApp, startSessionServices, waitFor } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const PAGE = 'pellmar://localhost/';
let app, main, homes, screen;

// An X server of this test's own with the screen size the placement is checked against.
async function startScreen(width, height) {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    child.stdio[3].on('data', (data) => {
      text += data;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    child.once('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return { child, display };
}

function xWindows() {
  return new Promise((resolve, reject) => {
    execFile('/usr/bin/python3', [path.join(here, 'aux_windows_x11.py')], { encoding: 'utf8' }, (error, stdout, stderr) => {
      if (error) reject(new Error(stderr || error.message));
      else resolve(stdout.split('\n').filter(Boolean).map((line) => JSON.parse(line)));
    });
  });
}

const windowsTitled = async (title) => (await xWindows()).filter((w) => w.title === title);

function logMessages() {
  const file = path.join(homes.kelHome, 'desktop-tandrel.log');
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => line.replace(/^\S+ #\d+ /, ''));
}

const count = (messages, text) => messages.filter((m) => m === text).length;

// Calls a command from a page; resolves to {ok, value} or {ok: false, error}.
function call(page, name, args = {}) {
  return page.evaluate(
    (n, a) => window.__BRIDGE__.core.invoke(n, a).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) })),
    name, args);
}

// Makes three calls at once, as a double or triple click does.
function callAtOnce(page, name, args = {}) {
  return page.evaluate(
    (n, a) => Promise.all([0, 1, 2].map(() => window.__BRIDGE__.core.invoke(n, a).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) })))),
    name, args);
}

// Marks the page's document, so that a reload (which would drop the mark) shows.
const mark = (page) => page.evaluate(() => { window.__auxMark = 'kept'; });
const marked = (page) => page.evaluate(() => window.__auxMark === 'kept');

// Turns the window's page into a blank one of the local origin that takes nothing by itself,
// so that the pending data is read only by the calls of this test.
async function blank(page, label) {
  await page.evaluate((url) => { location.href = url; }, `${PAGE}index.html?blank=${label}`);
  await waitFor(() => page.evaluate(() => document.readyState === 'complete' && location.search.startsWith('?blank') && !!window.__BRIDGE__), `a blank ${label} page`);
  // Counts the events this page receives.
  await page.evaluate(async () => {
    window.__events = [];
    for (const name of ['toast://load', 'diff://load', 'backup://select']) {
      await window.__BRIDGE__.event.listen(name, () => window.__events.push(name));
    }
  });
}

before(async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  screen = await startScreen(1920, 1080);
  process.env.DISPLAY = screen.display;
  await startSessionServices();
  homes = demoHome();
  app = await startApp({ home: homes.home, kelHome: homes.kelHome, env: { DISPLAY: screen.display } });
  main = await app.page('http://127.0.0.1:3080/');
  await main.waitForSelector('#workspaces li');
});

after(async () => {
  await cleanUp();
  screen?.child.kill('SIGKILL');
});

test('opens of the missing account window at once all succeed with one window', async () => {
  assert.deepEqual(await callAtOnce(main, 'open_account'), [{ ok: true, value: null }, { ok: true, value: null }, { ok: true, value: null }]);
  const account = await app.page(`${PAGE}account.html?v=1788025298`);
  await waitFor(async () => (await windowsTitled('账号管理 · 鹿灯')).length === 1, 'the account window');
  assert.equal(count(logMessages(), 'open_account_window: 主线程构建成功'), 1);
  assert.deepEqual(await account.evaluate(() => [window.innerWidth, window.innerHeight]), [540, 660]);

  await mark(account);
  assert.deepEqual(await call(main, 'open_account'), { ok: true, value: null });
  assert.equal(await marked(account), true, 'the page was reloaded');
  const messages = logMessages();
  assert.equal(count(messages, 'open_account_window: 主线程构建成功'), 1);
  assert.equal(count(messages, 'command open_account: 调用'), 4);
  assert.equal(messages.at(-1), 'open_account_window: 已存在 show=Ok(()) focus=Ok(()) is_visible=true');
  assert.equal((await windowsTitled('账号管理 · 鹿灯')).length, 1);
  await waitFor(() => logMessages().includes('账号窗口事件: Focused(true)'), 'the account window to gain the focus');
});

test('the result window sits at the lower right, takes its payload and is only shown again', async () => {
  assert.deepEqual(await call(main, 'notify_full', { title: '备份完成', body: '3 个文件' }), { ok: true, value: null });
  const toast = await app.page(`${PAGE}toast.html?v=1788025298`);
  // Its page took the payload as it loaded, so the slot is empty for the next take.
  await waitFor(() => toast.evaluate(() => document.getElementById('toast-title').textContent === '备份完成'), 'the toast page to show the result');
  assert.equal(await toast.evaluate(() => document.title), '备份完成 · 鹿灯');
  assert.deepEqual(await call(toast, 'toast_take_payload'), { ok: true, value: '{"body":null,"title":null}' });

  const [placed] = await windowsTitled('操作结果 · 鹿灯');
  assert.deepEqual([placed.x, placed.y, placed.width, placed.height], [1496, 736, 400, 320]);
  // The result window never took the focus from the account window.
  assert.equal(logMessages().includes('账号窗口事件: Focused(false)'), false);

  await mark(toast);
  assert.deepEqual(await call(toast, 'toast_close'), { ok: true, value: null });
  await waitFor(async () => !(await windowsTitled('操作结果 · 鹿灯'))[0].mapped, 'the toast to hide');
  assert.deepEqual(await call(main, 'notify_full', { title: '推送完成', body: 'main → origin' }), { ok: true, value: null });
  await waitFor(() => toast.evaluate(() => document.getElementById('toast-title').textContent === '推送完成'), 'toast://load to reach the page');
  assert.equal(await marked(toast), true, 'the page was reloaded');
  const shown = await windowsTitled('操作结果 · 鹿灯');
  assert.equal(shown.length, 1);
  assert.equal(shown[0].mapped, true);
  assert.deepEqual([shown[0].x, shown[0].y], [1496, 736]);
  assert.equal(logMessages().includes('账号窗口事件: Focused(false)'), false);
});

test('the comparison window keeps its request unchanged and is reused', async () => {
  const request = { path: homes.home, file: 'notes/a b.md', from: 'HEAD~1', to: 'WORKTREE' };
  const toast = await app.page(`${PAGE}toast.html?v=1788025298`);
  assert.deepEqual(await callAtOnce(toast, 'open_file_diff', request), [{ ok: true, value: null }, { ok: true, value: null }, { ok: true, value: null }]);
  const diff = await app.page(`${PAGE}diff.html?v=1788025298`);
  await waitFor(async () => (await windowsTitled('文件对比 · 鹿灯')).length === 1, 'the diff window');
  assert.deepEqual(await diff.evaluate(() => [window.innerWidth, window.innerHeight]), [1024, 720]);
  // Taking the focus away from the account window is logged there.
  await waitFor(() => logMessages().includes('账号窗口事件: Focused(false)'), 'the account window to lose the focus');
  assert.equal(count(logMessages(), 'open_file_diff: notes/a b.md HEAD~1..WORKTREE'), 3);

  await blank(diff, 'diff');
  await mark(diff);
  assert.deepEqual(await call(diff, 'open_file_diff', request), { ok: true, value: null });
  await waitFor(() => diff.evaluate(() => window.__events.includes('diff://load')), 'diff://load');
  assert.equal(await marked(diff), true, 'the page was reloaded');
  assert.deepEqual(await call(diff, 'backup_take_diff_payload'), {
    ok: true, value: JSON.stringify({ file: 'notes/a b.md', from: 'HEAD~1', path: homes.home, to: 'WORKTREE' }),
  });
  assert.deepEqual(await call(diff, 'backup_take_diff_payload'), { ok: true, value: '{"file":null,"from":null,"path":null,"to":null}' });
  assert.equal((await windowsTitled('文件对比 · 鹿灯')).length, 1);
});

test('open_backup keeps an earlier path and stores only the exact view "log"', async () => {
  const diff = await app.page(`${PAGE}index.html?blank=diff`);
  assert.deepEqual(await call(diff, 'open_backup', { view: 'log' }), { ok: true, value: null });
  const backup = await app.page(`${PAGE}backup.html?v=1788025298`);
  await waitFor(async () => (await windowsTitled('备份历史 · 鹿灯')).length === 1, 'the backup window in its history view');
  assert.deepEqual(await backup.evaluate(() => [window.innerWidth, window.innerHeight]), [720, 680]);
  await blank(backup, 'backup');
  await call(backup, 'backup_take_selection');  // whatever the backup page left untaken

  assert.deepEqual(await call(backup, 'backup_take_selection'), { ok: true, value: '{"path":null,"view":null}' });
  await mark(backup);
  assert.deepEqual(await call(diff, 'open_backup', { path: '/w/"one"' }), { ok: true, value: null });
  assert.deepEqual(await call(diff, 'open_backup', {}), { ok: true, value: null });
  await waitFor(() => backup.evaluate(() => window.__events.filter((e) => e === 'backup://select').length === 2), 'backup://select twice');
  assert.deepEqual(await call(backup, 'backup_take_selection'), { ok: true, value: '{"path":"/w/\\"one\\"","view":"commit"}' });
  assert.deepEqual(await call(diff, 'open_backup', { view: 'Log' }), { ok: true, value: null });
  assert.deepEqual(await call(backup, 'backup_take_selection'), { ok: true, value: '{"path":null,"view":"commit"}' });
  assert.equal(await marked(backup), true, 'the page was reloaded');

  // Built for the history view, the window keeps that title whatever view later opens ask for.
  assert.equal((await windowsTitled('备份历史 · 鹿灯')).length, 1);
  const messages = logMessages();
  assert.ok(messages.includes('command open_backup: path=Some("/w/\\"one\\"") view=Some("commit")'));
  assert.ok(messages.includes('command open_backup: path=None view=Some("commit")'));
  assert.equal(count(messages, 'open_backup_window: 进入 view=log'), 1);
});

test('closing the account window destroys it; the next open builds it anew', async () => {
  await closeWindowUntil('账号管理 · 鹿灯', () => logMessages().includes('账号窗口事件: Destroyed'), 'the account window to be destroyed');
  const messages = logMessages();
  assert.ok(messages.indexOf('账号窗口事件: CloseRequested') < messages.indexOf('账号窗口事件: Destroyed'));
  await waitFor(async () => (await windowsTitled('账号管理 · 鹿灯')).length === 0, 'the account window to go');

  const quick = await callAtOnce(main, 'open_account');
  assert.deepEqual(quick, [{ ok: true, value: null }, { ok: true, value: null }, { ok: true, value: null }]);
  await waitFor(async () => (await windowsTitled('账号管理 · 鹿灯')).length === 1, 'a new account window');
  assert.equal(count(logMessages(), 'open_account_window: 主线程构建成功'), 2);
  await sleep(200);
  assert.equal((await windowsTitled('账号管理 · 鹿灯')).length, 1);
});
