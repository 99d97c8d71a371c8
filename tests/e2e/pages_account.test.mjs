// The account window in the running application, opened from the main window's account button,
// with the stand-in Codex app-server and the stand-in agent server's speaker: the seven reads of
// its start, a Codex sign-in with its link and the refusal of a second one, the window shown
// again and opened anew, sign-out confirmations, and a speaker login with an SMS code.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { canConnect, cleanUp, standInDir, startApp, startSessionServices, waitFor } from './harness.mjs';
import {
  answerDialog, auxPage, clipboardText, closeAccountWindow, gitHome, idle, newAuxPage, reloadRecorded, screenshot, seen, textOf,
  until,
} from './pages_support.mjs';
import doubles from '../pages/doubles.js';

const LINK = 'https://auth.example/authorize?client=pellmar&state=e2e';
let home, app, main, account, opener, world, codex;
const stops = [];

const box = (id) => account.$eval(`#${id}`, (el) => [el.className, el.textContent]);
const countOf = async (command) => (await seen(account)).filter((n) => n === command).length;

before(async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  home = gitHome();
  home.setWorkspaces([home.folder('w')]);
  // What the helpers of the page tests set up, for the application's environment instead.
  world = { root: home.home, env: { PATH: process.env.PATH }, onCleanup: (fn) => stops.push(fn) };
  opener = doubles.recordingOpener(world);
  // The application's installation folder: the stand-in server's program and the stand-in Codex.
  codex = doubles.codexInstall(world, { methods: {
    'account/read': { delayMs: 2500, reply: { result: { account: null } } },
    'account/login/start': { reply: { result: { authUrl: LINK, loginId: 'login-e2e' } },
      then: [{ sleepMs: 6000 }, { send: { method: 'account/login/completed', params: { loginId: 'login-e2e', success: true } } }] },
  } });
  fs.symlinkSync(path.join(standInDir, 'apps'), path.join(world.env.KEL_DIR, 'apps'));
  await startSessionServices();
  app = await startApp({ home: home.home, kelHome: home.kelHome, env: world.env });
  main = await app.page('http://127.0.0.1:3080/');
  await main.waitForSelector('#workspaces li');
});

after(async () => {
  await cleanUp();
  while (stops.length) stops.pop()();
});

test('the account button opens the window, whose start sends the seven reads at once', async () => {
  await main.click('#account');
  account = await auxPage(app, 'account');
  assert.deepEqual(await account.evaluate(() => [window.innerWidth, window.innerHeight, document.title]), [540, 660, '账号管理 · 鹿灯']);
  await reloadRecorded(account);
  // The Codex box waits with the spinner while its helper program answers.
  // Read in one look at the page: on a busy machine the answer may come between two looks.
  await until(account, 'the Codex box to wait', () => {
    const el = document.getElementById('codex-status-view');
    return !!el.querySelector('.spin') && el.className === 'status busy' && el.textContent === '查询中…';
  });
  await idle(account);
  // No reply came between them (the page's event subscription goes out beside them).
  assert.deepEqual(await account.evaluate(() => window.__order.filter((e) => e !== 'call plugin:event|listen').slice(0, 7)), [
    'call backup_github_status', 'call backup_github_orgs', 'call xiaoai_turnend_get', 'call xiaoai_pacing_get',
    'call xiaoai_status', 'call codex_status', 'call chatgpt_status',
  ]);
  assert.equal(await countOf('codex_status'), 1);
  assert.deepEqual(await box('codex-status-view'), ['status', '未登录'], 'not signed in is no success');
  assert.notEqual((await box('chatgpt-status-view'))[0], 'status busy');
  assert.deepEqual(await box('gh-status-view'), ['status', '尚未登录。点击「一键登录 GitHub」开始。']);
  assert.deepEqual(await box('xiaoai-status-view'), ['status', '尚未登录。点击「登录小爱」开始。']);
  assert.deepEqual(await account.$$eval('#gh-target option', (os) => os.map((o) => o.textContent)), ['个人账号']);
  await screenshot(account, 'e2e-account');
});

test('a Codex sign-in sends its link to the link box and the clipboard; a second sign-in is refused meanwhile', async () => {
  await account.click('#codex-login');
  await until(account, 'the link box', () => !document.getElementById('authbox').hidden);
  assert.equal(await textOf(account, '#auth-url'), LINK);
  assert.equal(await waitFor(() => clipboardText().then((t) => t === LINK).catch(() => false), 'the link on the clipboard'), true);
  assert.deepEqual(await box('codex-status-view'), ['status busy', '正在等待浏览器授权…（最长 10 分钟）']);
  assert.deepEqual(await opener.openedWhen(1), [LINK]);

  await account.click('#chatgpt-login');
  await until(account, 'the refusal', () => document.getElementById('chatgpt-status-view').className === 'status err');
  assert.deepEqual(await box('chatgpt-status-view'), ['status err', '已有登录流程在进行中，请先完成或稍后再试。']);
  assert.deepEqual(await box('codex-status-view'), ['status busy', '正在等待浏览器授权…（最长 10 分钟）'], 'the Codex card still runs');
  await screenshot(account, 'e2e-account-link');

  await account.click('#copy-url');
  assert.equal(await textOf(account, '#copy-url'), '已复制 ✓');
  await until(account, 'the sign-in to end', () => document.getElementById('codex-status-view').className === 'status ok');
  assert.deepEqual(await box('codex-status-view'), ['status ok', 'Codex 登录成功 ✓\n未登录']);
  assert.deepEqual(await account.$$eval('#codex-login, #codex-logout, #codex-status', (bs) => bs.map((b) => b.disabled)), [false, false, false]);
});

test('cancelled sign-out confirmations send nothing', async () => {
  const dialogs = [];
  const onDialog = (d) => { dialogs.push(d.message()); };
  account.on('dialog', onDialog);
  try {
    for (const [id, command] of [['codex-logout', 'codex_logout'], ['gh-disconnect', 'backup_github_disconnect']]) {
      const shown = await box(id === 'codex-logout' ? 'codex-status-view' : 'gh-status-view');
      // The dialog holds the click until it is answered, so the click is not awaited.
      account.click(`#${id}`).catch(() => {});
      await waitFor(() => dialogs.length > 0, 'the confirmation dialog');
      await answerDialog(false);
      await idle(account);
      assert.equal(await countOf(command), 0, command);
      assert.deepEqual(await box(id === 'codex-logout' ? 'codex-status-view' : 'gh-status-view'), shown);
      dialogs.length = 0;
    }
  } finally {
    account.off('dialog', onDialog);
  }
});

test('opening the window again keeps its page; a page opened anew shows no earlier link, and the running sign-in still refuses', async () => {
  const before = await countOf('codex_status');
  await main.evaluate(() => { document.getElementById('result').textContent = ''; });
  await main.click('#account');
  await waitFor(() => main.evaluate(() => document.getElementById('result').textContent === 'open_account → null'), 'the reply of open_account');
  await idle(account);
  assert.equal(await countOf('codex_status'), before, 'no status query runs again');
  assert.equal(await textOf(account, '#auth-url'), LINK, 'the link stays');

  // A sign-in that outlasts its window.
  codex.scenario({ methods: { 'account/login/start': { reply: { result: { authUrl: LINK + '&second', loginId: 'login-2' } },
    then: [{ sleepMs: 20000 }] } } });
  await account.click('#codex-login');
  await until(account, 'the second link', (l) => document.getElementById('auth-url').textContent === l, LINK + '&second');
  await closeAccountWindow(home);
  await main.click('#account');
  account = await newAuxPage(app, 'account', account);
  await reloadRecorded(account);
  await idle(account);
  assert.equal(await account.$eval('#authbox', (el) => el.hidden), true, 'no link of the earlier page');
  await account.click('#chatgpt-login');
  await until(account, 'the refusal', () => document.getElementById('chatgpt-status-view').className === 'status err');
  assert.deepEqual(await box('chatgpt-status-view'), ['status err', '已有登录流程在进行中，请先完成或稍后再试。']);
});

test('the speaker: a login re-polled to the SMS code, then signed in with the code', async () => {
  await account.click('#xiaoai-login');
  await until(account, 'the SMS code panel', () => !document.getElementById('xiaoai-otp-box').hidden);
  assert.deepEqual(await box('xiaoai-status-view'), ['status busy', '等待短信验证码提交…（收到后输入上方框并点「提交」）']);
  assert.equal(await account.evaluate(() => document.activeElement.id), 'xiaoai-otp-code');
  await account.type('#xiaoai-otp-code', '123456');
  await account.click('#xiaoai-otp-apply');
  await until(account, 'the speaker list', () => document.getElementById('xiaoai-status-view').className === 'status ok');
  assert.deepEqual(await box('xiaoai-status-view'), ['status ok', '已登录 ✓ 可用音箱：\n  · 客厅小爱（standin-device-1）']);
  assert.equal(await account.$eval('#xiaoai-otp-box', (el) => el.hidden), true);
  await account.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  await screenshot(account, 'e2e-account-speaker');
});
