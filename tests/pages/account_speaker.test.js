'use strict';
// The account page's speaker card: how each login state is shown, the re-poll while the login is
// transient, the SMS code panel, the token import with its login start, turn-end and pacing
// settings, stop and logout.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { makeHome } = require('./fixtures');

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
