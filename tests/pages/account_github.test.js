'use strict';
// The account page's GitHub card against the GitHub double, with a keyring of each test's own:
// the sign-in state, the owner list, the device sign-in with its poll period, token connect,
// client id, sign-out and the links that open GitHub's pages.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { makeHome } = require('./fixtures');
const { privateKeyring, githubDouble, recordingOpener, agentServer } = require('./doubles');

let chrome;

before(async () => {
  h.invokeBin();
  chrome = await h.launchBrowser();
});
after(async () => { await chrome.close(); });

const CODE = 'WDJB-MJHT';
const deviceCode = (interval, extra = {}) => ({ status: 200, json: {
  device_code: 'dc-1', user_code: CODE, verification_uri: 'https://github.com/login/device', expires_in: 900, interval, ...extra,
} });
const tokenAnswer = (json) => ({ status: 200, json });
const PENDING = tokenAnswer({ error: 'authorization_pending' });
const SLOW_DOWN = tokenAnswer({ error: 'slow_down' });

// A home with its own keyring, the GitHub double (scripted by `script`) and a recording opener;
// `signedIn` stores the double's token and a login first. The speaker reads go to a stand-in.
async function world(t, { script = {}, signedIn = null, stored = {}, openerFails = false } = {}) {
  const home = makeHome();
  const keyring = await privateKeyring(home);
  const github = await githubDouble(home, script);
  const opener = recordingOpener(home, { fails: openerFails });
  await agentServer(home);
  if (signedIn !== null) {
    await keyring.store('GITHUB_TOKEN', github.token);
    await keyring.store('GITHUB_LOGIN', signedIn);
  }
  for (const [name, value] of Object.entries(stored)) await keyring.store(name, value);
  const page = await h.openOwnPage(t, chrome.browser, home, 'account.html', { size: h.WINDOW_SIZE.account, clock: true });
  await chrome.browser.defaultBrowserContext().overridePermissions(page.server.base.replace(/\/$/, ''),
    ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  return { home, keyring, github, opener, page };
}

const view = (page) => page.$eval('#gh-status-view', (el) => ({ cls: el.className, text: el.textContent }));
const owners = (page) => page.$$eval('#gh-target option', (os) => os.map((o) => [o.value, o.textContent, o.selected]));
const count = async (page, command) => (await h.commandNames(page)).filter((n) => n === command).length;
const pollTimers = (page) => page.evaluate(() => window.__CLOCK__.pending());
const panelShown = (page) => page.$eval('#gh-device-flow', (el) => !el.hidden);

// Advances the virtual clock and waits for the poll it may have started.
async function tick(page, ms) {
  await h.advance(page, ms);
  await h.idle(page);
}

// The start waits for the clipboard between its two commands, so its end is the button's return.
async function startFinished(page) {
  await page.waitForFunction(() => !document.getElementById('gh-device-start').disabled);
  await h.idle(page);
}

async function startDevice(page) {
  await page.click('#gh-device-start');
  await startFinished(page);
}

test('not signed in: the box asks to sign in and the owner list holds the personal entry alone', async (t) => {
  const { page } = await world(t);
  assert.deepEqual(await view(page), { cls: 'status', text: '尚未登录。点击「一键登录 GitHub」开始。' });
  // The card names the store that holds the token as this system calls it.
  const desc = await page.evaluate(() => document.getElementById('gh-status-view').parentNode.querySelector('.desc').textContent);
  assert.match(desc, /一键登录走 GitHub 官方设备码流程，Token 只存本机系统密钥环（Secret Service）。$/);
  assert.deepEqual(await owners(page), [['', '个人账号', true]]);
  assert.deepEqual(await page.$eval('#gh-device-flow', (el) => el.hidden), true);
});

test('signed in: the box names the login, or "（未知账号）" when the stored login is empty', async (t) => {
  for (const [login, shown] of [['octo-cat', '已登录 octo-cat'], ['', '已登录 （未知账号）']]) {
    await t.test(shown, async (tt) => {
      const { page } = await world(tt, { signedIn: login });
      assert.deepEqual(await view(page), { cls: 'status ok', text: shown });
    });
  }
});

test('the owner list: the personal entry, then each organisation by name or login, the stored owner chosen', async (t) => {
  const orgs = [{ login: 'acme', name: 'Acme 公司' }, { login: 'no-name', name: null }, { login: 'x<y>', name: '' }];
  const { page, keyring, github } = await world(t, { script: { orgs }, signedIn: 'octo', stored: { GITHUB_DEFAULT_TARGET: 'no-name' } });
  assert.deepEqual(await owners(page), [
    ['', '个人账号', false], ['acme', '组织：Acme 公司', false], ['no-name', '组织：no-name', true], ['x<y>', '组织：x<y>', false],
  ]);
  assert.equal(github.requests('GET', '/user/orgs').length, 1);

  await page.select('#gh-target', 'acme');
  await h.idle(page);
  assert.deepEqual((await h.calls(page)).at(-1), { command: 'backup_github_set_default_target', args: { target: 'acme' } });
  assert.equal(await keyring.lookup('GITHUB_DEFAULT_TARGET'), 'acme');
  await page.select('#gh-target', '');
  await h.idle(page);
  assert.deepEqual((await h.calls(page)).at(-1), { command: 'backup_github_set_default_target', args: { target: '' } });
  assert.equal(await keyring.lookup('GITHUB_DEFAULT_TARGET'), null, 'the personal account deletes the stored owner');
});

test('a stored owner that is not among the organisations shows the personal entry and stays stored', async (t) => {
  const { page, keyring } = await world(t, { script: { orgs: [{ login: 'acme', name: 'Acme' }] }, signedIn: 'octo',
    stored: { GITHUB_DEFAULT_TARGET: 'left-org' } });
  assert.deepEqual(await owners(page), [['', '个人账号', true], ['acme', '组织：Acme', false]]);
  assert.equal(await keyring.lookup('GITHUB_DEFAULT_TARGET'), 'left-org');
  assert.equal((await h.commandNames(page)).includes('backup_github_set_default_target'), false);
});

test('device sign-in: code shown and copied, page opened, polled at the period from the interval until done', async (t) => {
  const { page, github, opener, keyring } = await world(t, { script: {
    orgs: [{ login: 'team', name: '团队' }],
    answers: {
      'POST /login/device/code': [deviceCode(5)],
      'POST /login/oauth/access_token': [PENDING, SLOW_DOWN, SLOW_DOWN, tokenAnswer({ access_token: 'ghp_pagetesttoken0000000000000000000000', token_type: 'bearer' })],
    },
  } });
  assert.deepEqual(await owners(page), [['', '个人账号', true]], 'no organisations before the sign-in');
  const release = page.server.hold('backup_github_device_start');
  await page.click('#gh-device-start');
  await page.waitForFunction(() => window.__CALLS__.some((c) => c.command === 'backup_github_device_start'));
  assert.equal(await page.$eval('#gh-device-start', (b) => b.disabled), true);
  assert.deepEqual(await view(page), { cls: 'status busy', text: '正在发起 GitHub 登录…' });
  release();
  await startFinished(page);

  assert.equal(await panelShown(page), true);
  assert.equal(await h.textOf(page, '#gh-device-code'), CODE);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), CODE);
  assert.deepEqual(await opener.openedWhen(1), ['https://github.com/login/device']);
  assert.deepEqual(await view(page), { cls: 'status', text: '请在浏览器完成授权；完成后这里会自动继续。' });
  assert.deepEqual(await pollTimers(page), [6000]);
  await page.$eval('#gh-device-flow', (el) => el.scrollIntoView({ block: 'center' }));
  await h.screenshot(page, 'account-github-device');

  await tick(page, 5999);
  assert.equal(await count(page, 'backup_github_device_poll'), 0, 'the first poll comes one period after the start');
  await tick(page, 1);
  assert.deepEqual(await view(page), { cls: 'status busy', text: `等待你在浏览器完成授权…（验证码：${CODE}）` });
  await tick(page, 6000);
  assert.deepEqual(await pollTimers(page), [11000], 'slow_down adds 5000 ms');
  assert.deepEqual(await view(page), { cls: 'status busy', text: `等待你在浏览器完成授权…（验证码：${CODE}）` }, 'and leaves the box');
  await tick(page, 11000);
  assert.deepEqual(await pollTimers(page), [16000]);
  await tick(page, 16000);
  assert.equal(await count(page, 'backup_github_device_poll'), 4);
  assert.deepEqual(await view(page), { cls: 'status ok', text: '✓ GitHub 登录成功（page-tester）' });
  assert.equal(await panelShown(page), false);
  assert.deepEqual(await pollTimers(page), [], 'the timer stopped');
  assert.equal(await keyring.lookup('GITHUB_TOKEN'), github.token);
  // The owner list is loaded again, now with the new account's organisations.
  assert.equal(await count(page, 'backup_github_orgs'), 2);
  assert.deepEqual(await owners(page), [['', '个人账号', true], ['team', '组织：团队', false]]);
});

test('a verification page the browser did not take: the card says so and where to enter the code', async (t) => {
  const { page, opener } = await world(t, { openerFails: true, script: { answers: {
    'POST /login/device/code': [deviceCode(5)], 'POST /login/oauth/access_token': [PENDING],
  } } });
  await startDevice(page);
  assert.deepEqual(await opener.openedWhen(1), ['https://github.com/login/device']);
  assert.equal(await panelShown(page), true);
  assert.deepEqual(await view(page), { cls: 'status err', text: "打开浏览器失败：xdg-open: no method available for " +
    "opening 'https://github.com/login/device'\n请在浏览器中打开 https://github.com/login/device ，输入下方验证码完成授权；完成后这里会自动继续。" });
  // Within the window, short of the subpixel that scrolling to an element may leave.
  const inView = await page.evaluate(() => ['gh-status-view', 'gh-device-code'].every((id) => {
    const rect = document.getElementById(id).getBoundingClientRect();
    return rect.top > -1 && rect.bottom < window.innerHeight + 1;
  }));
  assert.equal(inView, true, 'the message and the code are in view');
  await h.screenshot(page, 'account-github-unopened');
  // The waiting line keeps saying where to go.
  await tick(page, 6000);
  assert.deepEqual(await view(page), { cls: 'status busy', text: `等待你在浏览器完成授权…（验证码：${CODE}）` +
    '\n浏览器未能自动打开，请在浏览器中打开 https://github.com/login/device 并输入验证码' });
});

test('the poll period: never under 3 s, 0 counts as 5 s, and a new start computes it afresh', async (t) => {
  const { page, github } = await world(t, { script: { answers: { 'POST /login/oauth/access_token': [SLOW_DOWN] } } });
  for (const [interval, period] of [[1, 3000], [10, 11000], [0, 6000], [2, 3000]]) {
    github.script({ answers: { 'POST /login/device/code': [deviceCode(interval)], 'POST /login/oauth/access_token': [SLOW_DOWN] } });
    await startDevice(page);
    assert.deepEqual(await pollTimers(page), [period], `interval ${interval}`);
    assert.equal(await page.evaluate(() => devicePollEveryMs), period);
    await tick(page, period);
    assert.deepEqual(await pollTimers(page), [period + 5000], `interval ${interval} after slow_down`);
  }
});

test('a tick while the previous poll still waits is skipped', async (t) => {
  const { page } = await world(t, { script: { answers: {
    'POST /login/device/code': [deviceCode(1)], 'POST /login/oauth/access_token': [PENDING],
  } } });
  await startDevice(page);
  const release = page.server.hold('backup_github_device_poll');
  await h.advance(page, 3000 * 3);
  await page.waitForFunction(() => window.__CALLS__.some((c) => c.command === 'backup_github_device_poll'));
  assert.equal(await count(page, 'backup_github_device_poll'), 1);
  release();
  await h.idle(page);
  await tick(page, 3000);
  assert.equal(await count(page, 'backup_github_device_poll'), 2, 'the next tick polls again');
});

test('expiry and refusal stop the timer; expiry hides the panel, a refusal leaves the code shown', async (t) => {
  const cases = [
    { answer: tokenAnswer({ error: 'expired_token' }), view: { cls: 'status err', text: '授权已过期，请重新点「一键登录」。' }, panel: false },
    { answer: tokenAnswer({ error: 'access_denied' }), view: { cls: 'status err', text: '登录失败：登录被拒绝：access_denied' }, panel: true },
  ];
  const { page, github } = await world(t);
  for (const c of cases) {
    github.script({ answers: { 'POST /login/device/code': [deviceCode(5)], 'POST /login/oauth/access_token': [c.answer] } });
    await startDevice(page);
    await tick(page, 6000);
    assert.deepEqual(await view(page), c.view);
    assert.equal(await panelShown(page), c.panel, c.view.text);
    assert.deepEqual(await pollTimers(page), [], c.view.text);
  }
  // The sign-in file is gone after the refusal: a poll now names the missing sign-in.
  await page.evaluate(() => ghDevicePoll());
  await h.idle(page);
  assert.deepEqual(await view(page), { cls: 'status err', text: '登录失败：没有进行中的登录流程' });
});

test('a failed start keeps the earlier panel and timer', async (t) => {
  const { page, github } = await world(t, { script: { answers: {
    'POST /login/device/code': [deviceCode(5)], 'POST /login/oauth/access_token': [PENDING],
  } } });
  await startDevice(page);
  github.script({ answers: { 'POST /login/device/code': [{ status: 503, text: 'unavailable' }] } });
  await startDevice(page);
  assert.deepEqual(await view(page), { cls: 'status err', text: '发起登录失败（HTTP 503）：unavailable' });
  // Without an answer the network's cause follows the step's name, once.
  github.script({ answers: { 'POST /login/device/code': [{ drop: true }] } });
  await startDevice(page);
  assert.deepEqual(await view(page),
    { cls: 'status err', text: '发起登录失败：无法连接 GitHub：curl: (56) Recv failure: Connection reset by peer' });
  assert.equal(await page.$eval('#gh-device-start', (b) => b.disabled), false);
  assert.equal(await panelShown(page), true);
  assert.equal(await h.textOf(page, '#gh-device-code'), CODE);
  assert.deepEqual(await pollTimers(page), [6000]);
});

test('the panel buttons open the verification page again and copy the code again', async (t) => {
  const { page, opener } = await world(t, { script: { answers: { 'POST /login/device/code': [deviceCode(5, { verification_uri: 'https://github.com/login/device?again=1' })] } } });
  await startDevice(page);
  await page.evaluate(() => navigator.clipboard.writeText('other'));
  await page.click('#gh-device-copy');
  await page.waitForFunction((c) => navigator.clipboard.readText().then((t) => t === c), {}, CODE);
  await page.click('#gh-device-open');
  await h.idle(page);
  assert.deepEqual(await opener.openedWhen(2), ['https://github.com/login/device?again=1', 'https://github.com/login/device?again=1']);
});

test('token connect: an empty field, a refused token and a good one', async (t) => {
  const { page, keyring, github } = await world(t, { script: { orgs: [{ login: 'acme', name: 'Acme' }] } });
  await page.click('#gh-advanced summary');
  const cases = [
    { typed: '   ', view: { cls: 'status err', text: '连接失败：Token 不能为空' }, field: '   ' },
    { typed: 'ghp_wrong', view: { cls: 'status err', text: '连接失败：Token 无效或已过期（GitHub 返回 401）' }, field: 'ghp_wrong' },
    { typed: ` ${github.token} `, view: { cls: 'status ok', text: '✓ 已连接 GitHub（page-tester）' }, field: '' },
  ];
  assert.equal(await page.$eval('#gh-token', (el) => el.type), 'password');
  for (const c of cases) {
    await page.$eval('#gh-token', (el, v) => { el.value = v; }, c.typed);
    const release = page.server.hold('backup_github_connect');
    await page.click('#gh-connect');
    await page.waitForFunction((n) => window.__CALLS__.filter((x) => x.command === 'backup_github_connect').length === n, {},
      cases.indexOf(c) + 1);
    assert.deepEqual(await view(page), { cls: 'status busy', text: '正在验证 Token…' });
    release();
    await h.idle(page);
    assert.deepEqual(await view(page), c.view, c.typed);
    assert.equal(await page.$eval('#gh-token', (el) => el.value), c.field, c.typed);
  }
  assert.deepEqual((await h.calls(page)).filter((c) => c.command === 'backup_github_connect').map((c) => c.args.token),
    ['', 'ghp_wrong', github.token], 'the trimmed field text is sent');
  assert.equal(await keyring.lookup('GITHUB_TOKEN'), github.token);
  assert.equal(github.requests('GET', '/user/orgs').length, 1, 'the list is loaded again after the connect');
  assert.deepEqual(await owners(page), [['', '个人账号', true], ['acme', '组织：Acme', false]]);
});

test('client id: a malformed one is refused with the command text, a dotted one is saved', async (t) => {
  const { page, keyring } = await world(t);
  await page.click('#gh-advanced summary');
  const cases = [
    { typed: 'Iv1.short', view: { cls: 'status err', text: '保存失败：client_id 格式不对：应为 GitHub OAuth App 的 Client ID（Iv1.xxxx 或 20 位十六进制）' } },
    { typed: '', view: { cls: 'status err', text: '保存失败：client_id 格式不对：应为 GitHub OAuth App 的 Client ID（Iv1.xxxx 或 20 位十六进制）' } },
    { typed: '  Iv1.0123456789abcdef ', view: { cls: 'status ok', text: '✓ Client ID 已保存' } },
  ];
  for (const c of cases) {
    await page.$eval('#gh-clientid', (el, v) => { el.value = v; }, c.typed);
    await page.click('#gh-clientid-save');
    await h.idle(page);
    assert.deepEqual(await view(page), c.view, c.typed);
    assert.equal(await page.$eval('#gh-clientid', (el) => el.value), c.typed, 'the field keeps its text');
  }
  assert.equal(await keyring.lookup('GITHUB_CLIENT_ID'), 'Iv1.0123456789abcdef');
});

test('sign-out after OK removes the token and reloads the owner list', async (t) => {
  const { page, keyring, github } = await world(t, { script: { orgs: [{ login: 'acme', name: 'Acme' }] }, signedIn: 'octo' });
  assert.equal((await owners(page)).length, 2);
  page.on('dialog', (d) => d.accept());
  await page.click('#gh-disconnect');
  await h.idle(page);
  assert.deepEqual(await view(page), { cls: 'status', text: '已断开。' });
  assert.equal(await keyring.lookup('GITHUB_TOKEN'), null);
  assert.equal(await keyring.lookup('GITHUB_LOGIN'), null);
  // Reloaded without a token: the organisations are gone from the list.
  assert.equal(await count(page, 'backup_github_orgs'), 2);
  assert.deepEqual(await owners(page), [['', '个人账号', true]]);
  assert.equal(github.requests('GET', '/user/orgs').length, 1);
});

test('the developer-settings link opens GitHub\'s page of OAuth apps', async (t) => {
  const { page, opener } = await world(t);
  await page.click('#gh-advanced summary');
  assert.equal(await h.textOf(page, '#gh-oauth-page'), 'github.com/settings/developers');
  await page.click('#gh-oauth-page');
  await h.idle(page);
  assert.deepEqual(await opener.openedWhen(1), ['https://github.com/settings/developers']);
  await h.screenshot(page, 'account-github-advanced');
});
