'use strict';
// The account page's speaker card: how each login state is shown, the re-poll while the login is
// transient, the SMS code panel, the token import with its login start, turn-end and pacing
// settings, stop and logout.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const fs = require('node:fs');
const path = require('node:path');
const { makeHome } = require('./fixtures');
const { agentServer } = require('./doubles');

let chrome;

before(async () => {
  h.invokeBin();
  chrome = await h.launchBrowser();
});
after(async () => { await chrome.close(); });

function openAccount(t, options = {}) {
  return h.openOwnPage(t, chrome.browser, options.home || makeHome(), 'account.html',
    { size: h.WINDOW_SIZE.account, clock: options.clock, bridge: options.bridge });
}

// A home whose speaker commands reach a stand-in agent server (`env` its hooks), and the account
// page on it with virtual timers.
async function speakerWorld(t, env = {}, prepare = () => {}) {
  const home = makeHome();
  const server = await agentServer(home, env);
  prepare(home);
  const page = await openAccount(t, { home, clock: true });
  return { home, server, page };
}

const timers = (page) => page.evaluate(() => window.__CLOCK__.pending());
// Advances the virtual clock and waits for the re-poll it may have started.
async function tick(page, ms) {
  await h.advance(page, ms);
  await h.idle(page);
}
const patchFile = (home) => path.join(home.root, '.kel', 'profiles', 'web', 'cordis.patch.yml');

const view = (page) => page.$eval('#xiaoai-status-view', (el) => ({ cls: el.className, text: el.textContent, html: el.innerHTML }));
const otpShown = (page) => page.$eval('#xiaoai-otp-box', (el) => !el.hidden);
const render = (page, state) => page.evaluate((s) => renderXiaoai(s), state);

const SPIN = '<span class="spin"></span>';
const CONFIRM_LINES = '小米要求新设备确认（首次在本机登录）。\n' +
  '确认页已在浏览器打开——按页面提示完成确认（通常在米家 App 里点一下），完成后这里会自动变为已登录。\n';
const NO_SPEAKER = '  · （账号下确实没有音箱——请在米家/小爱音箱App里确认设备绑定的是这个小米账号）';

test('each login state is shown in its words and colour, and only "otp" shows the code panel', async (t) => {
  const page = await openAccount(t, { bridge: 'none' });
  const cases = [
    { state: { phase: 'idle' }, cls: 'status', text: '尚未登录。点击「登录小爱」开始。', otp: false },
    { state: { phase: 'starting' }, cls: 'status busy', html: SPIN + '正在登录小米账号…', otp: false },
    { state: { phase: 'interactive', confirmUrl: '' }, cls: 'status busy', html: SPIN + CONFIRM_LINES, otp: false },
    { state: { phase: 'otp' }, cls: 'status busy', html: SPIN + '等待短信验证码提交…（收到后输入上方框并点「提交」）', otp: true },
    { state: { phase: 'ok', devices: [{ name: '客厅音箱', deviceID: 'd-1' }, { deviceID: 'd-2' }, { name: '', deviceID: 'd-3' }] },
      cls: 'status ok', text: '已登录 ✓ 可用音箱：\n  · 客厅音箱（d-1）\n  · 未命名设备（d-2）\n  · 未命名设备（d-3）', otp: false },
    { state: { phase: 'ok', devices: [] }, cls: 'status ok', text: '已登录 ✓ 可用音箱：\n' + NO_SPEAKER, otp: false },
    { state: { phase: 'ok' }, cls: 'status ok', text: '已登录 ✓ 可用音箱：\n已登录，设备列表尚未获取——请再点一次「登录小爱」', otp: false },
    { state: { phase: 'ok', devices: 'x' }, cls: 'status ok', text: '已登录 ✓ 可用音箱：\n已登录，设备列表尚未获取——请再点一次「登录小爱」', otp: false },
    { state: { phase: 'unconfigured', userRef: 'XM_USER', passRef: '' }, cls: 'status err',
      text: '未配置凭据：请在 ~/.kel/.credentials.yaml 的 refs 里填入\nXM_USER / MI_PASS，保存后点「登录小爱」。', otp: false },
    { state: { phase: 'unconfigured' }, cls: 'status err',
      text: '未配置凭据：请在 ~/.kel/.credentials.yaml 的 refs 里填入\nMI_USER / MI_PASS，保存后点「登录小爱」。', otp: false },
    { state: { phase: 'failed' }, cls: 'status err', text: '登录失败：未知错误', otp: false },
    { state: { phase: 'error', error: '<b>密码错误</b>' }, cls: 'status err', text: '登录失败：<b>密码错误</b>', otp: false },
  ];
  for (const c of cases) {
    await render(page, { phase: 'otp' });
    await render(page, c.state);
    const shown = await view(page);
    assert.equal(shown.cls, c.cls, JSON.stringify(c.state));
    if (c.html) assert.equal(shown.html, c.html, JSON.stringify(c.state));
    else assert.deepEqual([shown.text, shown.html.includes('<')], [c.text, false], JSON.stringify(c.state));
    assert.equal(await otpShown(page), c.otp, JSON.stringify(c.state));
  }
});

test('a state without a phase shows "（状态未知）" and leaves the code panel as it was', async (t) => {
  const page = await openAccount(t, { bridge: 'none' });
  for (const [before, state] of [[{ phase: 'otp' }, {}], [{ phase: 'idle' }, { phase: '' }], [{ phase: 'otp' }, null]]) {
    await render(page, before);
    const panel = await otpShown(page);
    await render(page, state);
    assert.deepEqual(await view(page), { cls: 'status', text: '（状态未知）', html: '（状态未知）' }, JSON.stringify(state));
    assert.equal(await otpShown(page), panel, JSON.stringify(state));
  }
});

test('server texts inside markup are escaped: the confirmation link and the device-list error', async (t) => {
  const page = await openAccount(t, { bridge: 'none' });
  const url = 'https://account.xiaomi.com/fe/service/verify?a=1&b="<x>"';
  await render(page, { phase: 'interactive', confirmUrl: url });
  const link = await page.$eval('#xiaoai-status-view a', (a) => ({ href: a.getAttribute('href'), text: a.textContent, target: a.target }));
  assert.deepEqual(link, { href: url, text: url, target: '_blank' });
  assert.equal((await view(page)).text, CONFIRM_LINES + '若未弹出，可手动打开：' + url);

  const error = '<i>' + 'x'.repeat(500);
  await render(page, { phase: 'ok', error, devices: [] });
  const shown = await view(page);
  assert.equal(shown.cls, 'status err');
  const lines = shown.text.split('\n');
  assert.equal(lines[0], '登录通过，但音箱设备列表获取失败（换票被小米拒绝，通常是风控冷却或网络出口问题）：');
  assert.equal(await page.$eval('#xiaoai-status-view b', (b) => b.textContent), '音箱设备列表获取失败');
  // Cut to 400 characters after escaping: "&lt;i&gt;" takes 9 of them.
  assert.equal(lines[1], '<i>' + 'x'.repeat(391));
  assert.equal(await page.$('#xiaoai-status-view i'), null);
  assert.match(lines[2], /^建议：① 临时退出 Clash 或让其直连 \S+\.com 后点「登录小爱」重试；② 稍后再试或换手机热点。$/);
});

test('only a web address becomes the confirmation link; a script or data address is text that runs nothing', async (t) => {
  const page = await openAccount(t, { bridge: 'none' });
  const linkOf = () => page.$$eval('#xiaoai-status-view a', (links) => links.map((a) => ({ href: a.getAttribute('href'), text: a.textContent })));
  const scripts = [
    'javascript:window.__ran = "javascript"',
    ' JavaScript:window.__ran = "upper"',
    'data:text/html,<script>opener.__ran = "data"</script>',
    'httpx://account.example/',
    'https:/account.example/',
  ];
  for (const url of scripts) {
    await render(page, { phase: 'interactive', confirmUrl: url });
    // The clicks that open a link in a new window, on the address shown.
    const address = (await page.$('#xiaoai-status-view a')) || (await page.$('#xiaoai-status-view'));
    await address.click({ button: 'middle' });
    await page.keyboard.down('Control');
    await address.click();
    await page.keyboard.up('Control');
    await h.idle(page);
    assert.equal(await page.evaluate(() => window.__ran), undefined, url);
    assert.deepEqual(await linkOf(), [], url);
    assert.equal((await view(page)).text, CONFIRM_LINES + '若未弹出，可手动打开：' + url, url);
  }

  const links = [
    ['https://account.example/confirm?x=1', 'https://account.example/confirm?x=1'],
    ['  HTTPS://Account.example/Confirm\n', 'HTTPS://Account.example/Confirm'],
    ['Http://account.example/', 'Http://account.example/'],
  ];
  for (const [url, address] of links) {
    await render(page, { phase: 'interactive', confirmUrl: url });
    assert.deepEqual(await linkOf(), [{ href: address, text: address }], url);
  }
});

test('the cut of a long device-list error never splits an entity: a character that does not fit whole is left out', async (t) => {
  const page = await openAccount(t, { bridge: 'none' });
  // [x before the special character, the character, the error line shown]: its entity starts
  // inside the first 400 escaped characters and ends beyond them (a cut one shows as "&qu", "&#"
  // or a control character), or (the first row) just fits.
  const cases = [
    [395, '&', 'x'.repeat(395) + '&'],
    [397, '"', 'x'.repeat(397)],
    [397, "'", 'x'.repeat(397)],
    [398, "'", 'x'.repeat(398)],
    [399, '<', 'x'.repeat(399)],
  ];
  for (const [before, special, shown] of cases) {
    await render(page, { phase: 'ok', error: 'x'.repeat(before) + special + 'y'.repeat(20), devices: [] });
    const line = (await view(page)).text.split('\n')[1];
    assert.ok(line === shown, `${before} × x, then ${special}: ends in ${JSON.stringify(line.slice(-4))}`);
  }
});

test('the otp phase moves the focus back to the code field', async (t) => {
  const page = await openAccount(t, { bridge: 'none' });
  await render(page, { phase: 'otp' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'xiaoai-otp-code');
  await page.focus('#gh-clientid');
  await render(page, { phase: 'otp' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'xiaoai-otp-code');
});

test('pacing: reset writes the defaults and sends nothing; save sends each field, a default for an empty or 0 field', async (t) => {
  const page = await openAccount(t);
  await page.click('#xiaoai-pacing summary');
  const fields = ['pace-limit', 'pace-perchar', 'pace-interval', 'pace-cap'];
  const sentBefore = (await h.calls(page)).length;
  await page.click('#xiaoai-pacing-reset');
  assert.deepEqual(await page.evaluate((ids) => ids.map((id) => document.getElementById(id).value), fields),
    ['180', '240', '1200', '28000']);
  assert.equal((await h.calls(page)).length, sentBefore, 'reset sends nothing');

  const cases = [
    { values: ['', '', '', ''], sent: [180, 240, 1200, 28000] },
    { values: ['0', '0', '0', '0'], sent: [180, 240, 0, 28000] },
    { values: ['2500', '61', '100', '4000'], sent: [2500, 61, 100, 4000] },
    { values: ['-5', '1.5', '60000', '300000'], sent: [-5, 1.5, 60000, 300000] },
  ];
  for (const c of cases) {
    await page.evaluate((ids, vs) => ids.forEach((id, i) => { document.getElementById(id).value = vs[i]; }), fields, c.values);
    await page.click('#xiaoai-pacing-apply');
    await h.idle(page);
    const last = (await h.calls(page)).at(-1);
    assert.deepEqual(last, { command: 'xiaoai_pacing_set', args: {
      chunkLimit: c.sent[0], msPerChar: c.sent[1], chunkIntervalMs: c.sent[2], chunkPauseCapMs: c.sent[3],
    } }, c.values.join(','));
  }
});

test('the empty-field checks send nothing', async (t) => {
  const page = await openAccount(t);
  const sentBefore = (await h.calls(page)).length;
  await page.click('#xiaoai-import-toggle');
  assert.equal(await h.isHidden(page, '#xiaoai-import-box'), false);
  for (const [userId, passToken] of [['', ''], ['123', '  '], ['  ', 'V1:abc']]) {
    await page.$eval('#xiaoai-userid', (el, v) => { el.value = v; }, userId);
    await page.$eval('#xiaoai-passtoken', (el, v) => { el.value = v; }, passToken);
    await page.click('#xiaoai-import-apply');
    assert.deepEqual(await view(page), { cls: 'status err', text: 'userId 和 passToken 都要填', html: 'userId 和 passToken 都要填' });
  }
  await page.evaluate(() => renderXiaoai({ phase: 'otp' }));
  await page.$eval('#xiaoai-otp-code', (el) => { el.value = '   '; });
  await page.click('#xiaoai-otp-apply');
  assert.deepEqual(await view(page), { cls: 'status err', text: '先输入收到的短信验证码', html: '先输入收到的短信验证码' });
  assert.equal((await h.calls(page)).length, sentBefore);
  await page.click('#xiaoai-import-toggle');
  assert.equal(await h.isHidden(page, '#xiaoai-import-box'), true);
});

test('opening the page reads the state once and polls nothing', async (t) => {
  const { page, server } = await speakerWorld(t);
  assert.deepEqual(await view(page), { cls: 'status', text: '尚未登录。点击「登录小爱」开始。', html: '尚未登录。点击「登录小爱」开始。' });
  assert.deepEqual(await page.evaluate(() => ['pace-limit', 'pace-perchar', 'pace-interval', 'pace-cap']
    .map((id) => document.getElementById(id).value)), ['180', '240', '1200', '28000']);
  assert.equal(await page.$eval('#xiaoai-turnend', (el) => el.value), 'off');
  await tick(page, 30000);
  assert.deepEqual(server.paths(), ['/xiaoai-notify/login/status']);
});

test('a login with an SMS code: re-polled every 3 s while transient, the code panel, a wrong and a right code', async (t) => {
  const { page, server } = await speakerWorld(t);
  const release = page.server.hold('xiaoai_login_start');
  await page.click('#xiaoai-login');
  await page.waitForFunction(() => window.__CALLS__.some((c) => c.command === 'xiaoai_login_start'));
  assert.equal(await page.$eval('#xiaoai-login', (b) => b.disabled), true);
  assert.equal((await view(page)).text, '尚未登录。点击「登录小爱」开始。', 'the box waits for the answer');
  release();
  await h.idle(page);
  assert.equal(await page.$eval('#xiaoai-login', (b) => b.disabled), false);
  assert.deepEqual(await view(page), { cls: 'status busy', text: '正在登录小米账号…', html: SPIN + '正在登录小米账号…' });
  assert.deepEqual(await timers(page), [3000]);

  // The stand-in moves on to the SMS code at the next look.
  await tick(page, 2999);
  assert.equal(server.paths().length, 2, 'no re-poll before 3 s');
  await tick(page, 1);
  assert.equal((await view(page)).html, SPIN + '等待短信验证码提交…（收到后输入上方框并点「提交」）');
  assert.equal(await otpShown(page), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'xiaoai-otp-code');
  assert.deepEqual(await timers(page), [3000], 'still transient: polled again');
  await page.$eval('#xiaoai-otp-box', (el) => el.scrollIntoView({ block: 'center' }));
  await h.screenshot(page, 'account-speaker-otp');

  await page.type('#xiaoai-otp-code', ' 000000 ');
  await page.click('#xiaoai-otp-apply');
  await h.idle(page);
  assert.deepEqual(await view(page), { cls: 'status err', text: '提交失败：验证码错误', html: '提交失败：验证码错误' });
  assert.equal(await page.$eval('#xiaoai-otp-code', (el) => el.value), ' 000000 ', 'the field keeps its text');

  await page.$eval('#xiaoai-otp-code', (el) => { el.value = '123456'; });
  await page.click('#xiaoai-otp-apply');
  await h.idle(page);
  assert.deepEqual(await view(page), { cls: 'status busy', text: '验证码已提交，正在完成登录…', html: '验证码已提交，正在完成登录…' });
  assert.deepEqual(await timers(page), [3000], 'one pending re-poll, the earlier one replaced');
  await tick(page, 3000);
  assert.deepEqual(await view(page), { cls: 'status ok', text: '已登录 ✓ 可用音箱：\n  · 客厅小爱（standin-device-1）',
    html: '已登录 ✓ 可用音箱：\n  · 客厅小爱（standin-device-1）' });
  assert.equal(await otpShown(page), false);
  assert.deepEqual(await timers(page), [], 'the cycle ends at a settled phase');
  assert.deepEqual(server.paths().filter((p) => p.startsWith('/xiaoai-notify/login/otp')),
    ['/xiaoai-notify/login/otp?code=000000', '/xiaoai-notify/login/otp?code=123456']);
});

test('a failed re-poll keeps polling while the last good state was transient', async (t) => {
  const { page, home } = await speakerWorld(t, { KEL_STANDIN_XIAOAI_FLOW: 'interactive' });
  await page.click('#xiaoai-login');
  await h.idle(page);
  await tick(page, 3000);
  assert.equal(await page.$eval('#xiaoai-status-view a', (a) => a.getAttribute('href')), 'https://account.example/confirm?standin=1');
  // The agent server goes away: the reads fail, the state kept is still transient.
  home.env.KEL_PORT = String(1);
  for (let i = 0; i < 2; i++) {
    await tick(page, 3000);
    const shown = await view(page);
    assert.equal(shown.cls, 'status err');
    assert.match(shown.text, /^连接 kel\(127\.0\.0\.1:1\) 失败：/);
    assert.deepEqual(await timers(page), [3000]);
  }
  // Refresh reads once and starts no cycle of its own.
  await page.click('#xiaoai-refresh');
  await h.idle(page);
  assert.deepEqual(await timers(page), [3000]);
});

test('an unconfigured server: the refs are named and a login start polls nothing', async (t) => {
  const { page } = await speakerWorld(t, { KEL_STANDIN_XIAOAI_UNCONFIGURED: '1' });
  const expected = '未配置凭据：请在 ~/.kel/.credentials.yaml 的 refs 里填入\nXIAOMI_USER_ID / XIAOMI_PASS_TOKEN，保存后点「登录小爱」。';
  assert.deepEqual([(await view(page)).cls, (await view(page)).text], ['status err', expected]);
  await page.click('#xiaoai-login');
  await h.idle(page);
  assert.equal((await view(page)).text, expected);
  assert.deepEqual(await timers(page), []);
});

test('a token import writes the file, then starts a login at once and reads the state once more', async (t) => {
  const { page, home, server } = await speakerWorld(t, { KEL_STANDIN_XIAOAI_UNCONFIGURED: '1' });
  await page.click('#xiaoai-import-toggle');
  assert.equal(await page.$eval('#xiaoai-passtoken', (el) => el.type), 'password');
  await page.type('#xiaoai-userid', ' 1234567 ');
  await page.type('#xiaoai-passtoken', ' V1:secret-pass-token ');
  const holdLogin = page.server.hold('xiaoai_login_start');
  await page.click('#xiaoai-import-apply');
  await page.waitForFunction(() => window.__CALLS__.some((c) => c.command === 'xiaoai_login_start'));
  assert.deepEqual(await view(page), { cls: 'status ok', text: '已导入 userId=1234567 的 passToken，请点「登录小爱」完成登录',
    html: '已导入 userId=1234567 的 passToken，请点「登录小爱」完成登录' });
  holdLogin();
  await h.idle(page);
  const sent = (await h.calls(page)).filter((c) => c.command === 'xiaoai_import_token');
  assert.deepEqual(sent, [{ command: 'xiaoai_import_token', args: { userId: '1234567', passToken: 'V1:secret-pass-token' } }]);
  const file = JSON.parse(fs.readFileSync(path.join(home.root, '.kel', '.xiaoai-token.json'), 'utf8'));
  assert.deepEqual([file.userId, file.passToken], ['1234567', 'V1:secret-pass-token']);
  assert.equal((await view(page)).cls, 'status ok');
  assert.match((await view(page)).text, /^已登录 ✓ 可用音箱：\n {2}· 客厅小爱/);
  // The cycle starts whatever the phase: one more read 3 s later, then it ends.
  assert.deepEqual(await timers(page), [3000]);
  await tick(page, 3000);
  assert.deepEqual(await timers(page), []);
  assert.equal(server.paths().filter((p) => p === '/xiaoai-notify/login/status').length, 2);
  assert.equal(await h.isHidden(page, '#xiaoai-import-box'), false, 'the panel stays open');
  assert.equal(await page.$eval('#xiaoai-userid', (el) => el.value), ' 1234567 ');

  // A login start that fails after the import replaces the import message.
  home.env.KEL_PORT = String(1);
  await page.click('#xiaoai-import-apply');
  await h.idle(page);
  const shown = await view(page);
  assert.equal(shown.cls, 'status err');
  assert.match(shown.text, /^连接 kel\(127\.0\.0\.1:1\) 失败：/);
});

test('turn end: the stored mode is chosen, "应用" saves the chosen one; an unknown stored mode chooses none', async (t) => {
  for (const c of [{ stored: 'notice', chosen: 'notice' }, { stored: 'loud', chosen: '' }]) {
    await t.test(c.stored, async (tt) => {
      const { page, home } = await speakerWorld(tt, {}, (hm) => {
        fs.mkdirSync(path.dirname(patchFile(hm)), { recursive: true });
        fs.writeFileSync(patchFile(hm), `plugins:\n  - id: xiaoai-notify\n    config:\n      turnEndMode: ${c.stored}\n`);
      });
      assert.equal(await page.$eval('#xiaoai-turnend', (el) => el.value), c.chosen);
      await page.click('#xiaoai-turnend-apply');
      await h.idle(page);
      const first = await view(page);
      if (c.chosen) {
        assert.deepEqual([first.cls, first.text], ['status ok', '回合结束行为已设为 notice，重启应用后生效']);
      } else {
        assert.deepEqual([first.cls, first.text], ['status err', '未知模式：（可选 off/notice/excerpt/full）']);
      }
      await page.select('#xiaoai-turnend', 'full');
      await page.click('#xiaoai-turnend-apply');
      await h.idle(page);
      assert.deepEqual([(await view(page)).cls, (await view(page)).text], ['status ok', '回合结束行为已设为 full，重启应用后生效']);
      assert.match(fs.readFileSync(patchFile(home), 'utf8'), /turnEndMode: full/);
    });
  }
});

test('pacing round trip: saved values come back on the next opening; refusals show the command text', async (t) => {
  const { page, home } = await speakerWorld(t);
  const fill = (values) => page.evaluate((vs) => ['pace-limit', 'pace-perchar', 'pace-interval', 'pace-cap']
    .forEach((id, i) => { document.getElementById(id).value = vs[i]; }), values);
  const save = async () => {
    if (!(await page.$eval('#xiaoai-pacing', (el) => el.open))) await page.click('#xiaoai-pacing summary');
    await page.click('#xiaoai-pacing-apply');
    await h.idle(page);
    return view(page);
  };
  await fill(['300', '200', '0', '9000']);
  const saved = await save();
  assert.deepEqual([saved.cls, saved.text], ['status ok', '节奏参数已写入，重启应用后生效']);
  await page.reload({ waitUntil: 'domcontentloaded' });
  await h.idle(page);
  assert.deepEqual(await page.evaluate(() => ['pace-limit', 'pace-perchar', 'pace-interval', 'pace-cap']
    .map((id) => document.getElementById(id).value)), ['300', '200', '0', '9000']);

  for (const values of [['2500', '240', '1200', '28000'], ['1.5', '240', '1200', '28000'], ['180', '240', '1200', '-1']]) {
    await fill(values);
    const shown = await save();
    const sent = (await h.calls(page)).at(-1).args;
    const direct = await h.runDriver('xiaoai_pacing_set', sent, home.env);
    assert.equal(direct.ok, false, values.join(','));
    assert.deepEqual([shown.cls, shown.text], ['status err', direct.error], values.join(','));
  }
  assert.match(fs.readFileSync(patchFile(home), 'utf8'), /300/, 'the refused saves changed nothing');
});

test('stop shows the method the server names, "队列作废" for none, and a failure after its prefix', async (t) => {
  const { page, home } = await speakerWorld(t);
  const release = page.server.hold('xiaoai_stop');
  await page.click('#xiaoai-stop');
  await page.waitForFunction(() => window.__CALLS__.some((c) => c.command === 'xiaoai_stop'));
  assert.equal(await page.$eval('#xiaoai-stop', (b) => b.disabled), true);
  release();
  await h.idle(page);
  assert.equal(await page.$eval('#xiaoai-stop', (b) => b.disabled), false);
  assert.deepEqual([(await view(page)).cls, (await view(page)).text], ['status ok', '⏹ 已停止：tts-blank']);

  // Other answers of the server, handed to the page as the command would pass them on.
  const cases = [
    ['{"method":"player_pause"}', '⏹ 已停止：player_pause'],
    ['{}', '⏹ 已停止：队列作废'],
    ['{"method":""}', '⏹ 已停止：队列作废'],
    ['{"method":0}', '⏹ 已停止：队列作废'],
    ['[1]', '⏹ 已停止：队列作废'],
    ['not json', '⏹ 已停止：队列作废'],
  ];
  const stop = await h.answerInPage(page, 'xiaoai_stop');
  for (const [reply, shown] of cases) {
    await stop.answer(reply);
    await page.click('#xiaoai-stop');
    await page.waitForFunction(() => !document.getElementById('xiaoai-stop').disabled);
    assert.deepEqual([(await view(page)).cls, (await view(page)).text], ['status ok', shown], reply);
  }
  await stop.restore();
  home.env.KEL_PORT = String(1);
  await page.click('#xiaoai-stop');
  await h.idle(page);
  const failed = await view(page);
  assert.equal(failed.cls, 'status err');
  assert.match(failed.text, /^停止失败：连接 kel\(127\.0\.0\.1:1\) 失败：/);
});

test('logout after OK shows the plain note and hides the code panel; the pending re-poll stays', async (t) => {
  const { page, server } = await speakerWorld(t);
  await page.click('#xiaoai-login');
  await h.idle(page);
  await tick(page, 3000);
  assert.equal(await otpShown(page), true);
  page.on('dialog', (d) => d.accept());
  await page.click('#xiaoai-logout');
  await h.idle(page);
  assert.deepEqual(await view(page), { cls: 'status', text: '已登出，本地凭据已清除。', html: '已登出，本地凭据已清除。' });
  assert.equal(await otpShown(page), false);
  assert.ok(server.paths().includes('/xiaoai-notify/login/logout'));
  assert.deepEqual(await timers(page), [3000]);
  await tick(page, 3000);
  assert.deepEqual(await view(page), { cls: 'status', text: '尚未登录。点击「登录小爱」开始。', html: '尚未登录。点击「登录小爱」开始。' });
  assert.deepEqual(await timers(page), []);
});
