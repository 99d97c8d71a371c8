// The account window's GitHub card in the running application against the GitHub double, reached
// by the application's curl through the double's wrapper: a refused token, the device sign-in
// polled to its end with the organisations after it, and the chosen owner kept for the next
// opening of the window.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { canConnect, cleanUp, sourceDir } from './harness.mjs';
import { startGithubDouble } from './github_double.mjs';
import {
  auxPage, closeAccountWindow, gitHome, idle, newAuxPage, recordCalls, screenshot, seen, startOn, textOf, until,
} from './pages_support.mjs';
import doubles from '../pages/doubles.js';

const TOKEN = 'gho_E2eAccountPagePellmar7Qx2';
const CODE = 'WDJB-MJHT';
const ORGS = [{ login: 'pellmar-team', name: '鹿灯团队' }, { login: 'side-org', name: '' }];
let home, app, main, account, github, opener;
const stops = [];

const box = () => account.$eval('#gh-status-view', (el) => [el.className, el.textContent]);
const owners = () => account.$$eval('#gh-target option', (os) => os.map((o) => o.textContent + (o.selected ? ' *' : '')));

async function openAccount(old = null) {
  await main.click('#account');
  account = old ? await newAuxPage(app, 'account', old) : await auxPage(app, 'account');
  await recordCalls(account);
  // The page asks for the status and the owner list side by side from its start, before the
  // recorder is in place: both are waited for by what they show.
  await until(account, 'the GitHub status', () => document.getElementById('gh-status-view').textContent !== '（未查询）');
  await until(account, 'the owner list', () => document.querySelectorAll('#gh-target option').length > 0);
  await idle(account);
}

before(async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  github = await startGithubDouble({ token: TOKEN, login: 'page-tester', orgs: ORGS });
  stops.push(() => github.stop());
  home = gitHome();
  home.setWorkspaces([home.folder('w')]);
  const world = { root: home.home, env: { PATH: process.env.PATH }, onCleanup: (fn) => stops.push(fn) };
  opener = doubles.recordingOpener(world);
  ({ app, main } = await startOn(home, {
    GITHUB_DOUBLE_DIR: github.dir,
    GITHUB_DOUBLE_REAL_CURL: '/usr/bin/curl',
    PATH: `${path.join(sourceDir, 'tests', 'fixtures', 'github-double', 'bin')}:${world.env.PATH}`,
  }));
  await openAccount();
});

after(async () => {
  await cleanUp();
  while (stops.length) stops.pop()();
});

test('a refused token keeps its text; the list holds the personal entry alone before any sign-in', async () => {
  assert.deepEqual(await box(), ['status', '尚未登录。点击「一键登录 GitHub」开始。']);
  assert.deepEqual(await owners(), ['个人账号 *']);
  await account.click('#gh-advanced summary');
  await account.type('#gh-token', 'ghp_not-the-right-one');
  await account.click('#gh-connect');
  await until(account, 'the refusal', () => document.getElementById('gh-status-view').className === 'status err');
  assert.deepEqual(await box(), ['status err', '连接失败：Token 无效或已过期（GitHub 返回 401）']);
  assert.equal(await account.$eval('#gh-token', (el) => el.value), 'ghp_not-the-right-one');
});

test('the device sign-in: the code shown, the page opened, polled every 3 s to its end, the organisations after it', async () => {
  github.script({ token: TOKEN, login: 'page-tester', orgs: ORGS, answers: {
    'POST /login/device/code': [{ status: 200, json: { device_code: 'dc', user_code: CODE, verification_uri: 'https://github.com/login/device', expires_in: 900, interval: 1 } }],
    'POST /login/oauth/access_token': [{ status: 200, json: { error: 'authorization_pending' } },
      { status: 200, json: { access_token: TOKEN, token_type: 'bearer' } }],
  } });
  await account.click('#gh-device-start');
  await until(account, 'the device code', () => document.getElementById('gh-device-code').textContent !== '');
  assert.equal(await textOf(account, '#gh-device-code'), CODE);
  await until(account, 'the first poll', () => document.getElementById('gh-status-view').className === 'status busy');
  assert.deepEqual(await box(), ['status busy', `等待你在浏览器完成授权…（验证码：${CODE}）`]);
  await account.$eval('#gh-device-flow', (el) => el.scrollIntoView({ block: 'center' }));
  await screenshot(account, 'e2e-account-github');
  await until(account, 'the sign-in', () => document.getElementById('gh-status-view').className === 'status ok');
  await idle(account);
  assert.deepEqual(await box(), ['status ok', '✓ GitHub 登录成功（page-tester）']);
  assert.equal(await account.$eval('#gh-device-flow', (el) => el.hidden), true);
  assert.ok((await opener.openedWhen(1)).includes('https://github.com/login/device'));
  assert.deepEqual(await owners(), ['个人账号 *', '组织：鹿灯团队', '组织：side-org']);
  // Two polls a period apart, then none: the sign-in ended the timer.
  await new Promise((resolve) => setTimeout(resolve, 3500));
  const polls = github.requests().filter((r) => r.method === 'POST' && r.path.startsWith('/login/oauth/access_token'));
  assert.equal(polls.length, 2);
});

test('the chosen owner is kept and chosen again when the window is opened anew', async () => {
  await account.select('#gh-target', 'side-org');
  await idle(account);
  assert.deepEqual((await seen(account, true)).at(-1), { command: 'backup_github_set_default_target', args: { target: 'side-org' } });
  await closeAccountWindow(home);
  await openAccount(account);
  assert.deepEqual(await box(), ['status ok', '已登录 page-tester']);
  assert.deepEqual(await owners(), ['个人账号', '组织：鹿灯团队', '组织：side-org *']);
});
