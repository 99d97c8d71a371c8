'use strict';
// The account page's frame and its agent cards: the seven reads at load, the Codex and ChatGPT
// cards' running and idle looks, sign-out confirmations, the link box, and the page without a
// bridge or with a bridge that offers only a top-level invoke.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { makeHome } = require('./fixtures');
const { codexInstall, recordingOpener } = require('./doubles');

let chrome;

before(async () => {
  h.invokeBin();
  chrome = await h.launchBrowser();
});
after(async () => { await chrome.close(); });

const LOAD_READS = ['backup_github_status', 'backup_github_orgs', 'xiaoai_turnend_get', 'xiaoai_pacing_get',
  'xiaoai_status', 'codex_status', 'chatgpt_status'];
const CARD_BUTTONS = { codex: ['codex-login', 'codex-logout', 'codex-status'], chatgpt: ['chatgpt-login', 'chatgpt-logout', 'chatgpt-status'] };

async function openAccount(t, options = {}) {
  const home = options.home || makeHome();
  const server = await h.startServer(home.env);
  await chrome.browser.defaultBrowserContext().overridePermissions(server.base.replace(/\/$/, ''),
    ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  const held = (options.hold || []).map((command) => server.hold(command));
  const page = await h.openPage(chrome.browser, server.base, 'account.html',
    { size: h.WINDOW_SIZE.account, bridge: options.bridge, clock: options.clock });
  page.server = server;
  page.releaseHeld = () => held.forEach((release) => release());
  t.after(async () => {
    page.releaseHeld();
    await page.close();
    await server.close();
    home.cleanup();
  });
  if (!held.length) await h.idle(page);
  return page;
}

const box = (page, id) => page.$eval('#' + id, (el) => ({ cls: el.className, text: el.textContent, html: el.innerHTML }));
const disabled = (page, ids) => page.evaluate((list) => list.map((id) => document.getElementById(id).disabled), ids);
const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());

test('opening the page sends the seven reads at once; both agent boxes wait with the spinner', async (t) => {
  const page = await openAccount(t, { hold: LOAD_READS });
  // Every reply is held back, so all seven were sent without waiting for each other.
  await page.waitForFunction((n) => window.__CALLS__.length === n, {}, LOAD_READS.length);
  assert.deepEqual(await h.calls(page), [
    { command: 'backup_github_status', args: { path: '' } },
    { command: 'backup_github_orgs', args: {} },
    { command: 'xiaoai_turnend_get', args: {} },
    { command: 'xiaoai_pacing_get', args: {} },
    { command: 'xiaoai_status', args: {} },
    { command: 'codex_status', args: {} },
    { command: 'chatgpt_status', args: {} },
  ]);
  for (const card of ['codex', 'chatgpt']) {
    assert.deepEqual(await box(page, card + '-status-view'),
      { cls: 'status busy', text: '查询中…', html: '<span class="spin"></span>查询中…' }, card);
    assert.deepEqual(await disabled(page, CARD_BUTTONS[card]), [true, true, true], card);
  }
  // The other cards stay usable while the agent cards wait.
  assert.deepEqual(await disabled(page, ['gh-device-start', 'xiaoai-login', 'copy-url']), [false, false, false]);
  assert.deepEqual(await box(page, 'gh-status-view'), { cls: 'status', text: '（未查询）', html: '（未查询）' });
  assert.equal(await page.title(), '账号管理 · 鹿灯');
  await h.screenshot(page, 'account-loading');

  page.releaseHeld();
  await h.idle(page);
  for (const card of ['codex', 'chatgpt']) {
    assert.deepEqual(await disabled(page, CARD_BUTTONS[card]), [false, false, false], card);
    assert.notEqual((await box(page, card + '-status-view')).cls, 'status busy', card);
  }
  assert.deepEqual(page.scriptErrors, []);
});

test('a cancelled sign-out confirmation sends nothing and leaves the card as it was; OK sends it', async (t) => {
  const page = await openAccount(t);
  const asked = [];
  let answer = false;
  page.on('dialog', async (dialog) => {
    asked.push([dialog.type(), dialog.message()]);
    await (answer ? dialog.accept() : dialog.dismiss());
  });
  const before = await h.calls(page);
  const boxes = ['codex-status-view', 'chatgpt-status-view', 'gh-status-view', 'xiaoai-status-view'];
  const shown = await Promise.all(boxes.map((id) => box(page, id)));
  for (const id of ['codex-logout', 'chatgpt-logout', 'gh-disconnect', 'xiaoai-logout']) await page.click('#' + id);
  assert.deepEqual(asked, [
    ['confirm', '确定登出 Codex 执行层账号？'],
    ['confirm', '确定登出编排层 ChatGPT 账号？'],
    ['confirm', '断开后本机将清除保存的 GitHub Token（云端仓库不受影响），确定吗？'],
    ['confirm', '确定登出小爱？将清除本地登录票据（token 文件与内存状态）。'],
  ]);
  assert.deepEqual(await h.calls(page), before, 'nothing was sent');
  assert.deepEqual(await Promise.all(boxes.map((id) => box(page, id))), shown);
  assert.deepEqual(await disabled(page, [...CARD_BUTTONS.codex, ...CARD_BUTTONS.chatgpt]), [false, false, false, false, false, false]);

  answer = true;
  const release = page.server.hold('codex_logout');
  await page.click('#codex-logout');
  await page.waitForFunction(() => window.__CALLS__.some((c) => c.command === 'codex_logout'));
  assert.deepEqual(await box(page, 'codex-status-view'),
    { cls: 'status busy', text: '正在登出…', html: '<span class="spin"></span>正在登出…' });
  assert.deepEqual(await disabled(page, CARD_BUTTONS.codex), [true, true, true]);
  assert.deepEqual(await disabled(page, CARD_BUTTONS.chatgpt), [false, false, false], 'only its own card waits');
  release();
  await h.idle(page);
  assert.deepEqual(await disabled(page, CARD_BUTTONS.codex), [false, false, false]);
});

test('the link box shows the last link and copies it; its copy button keeps its caption', async (t) => {
  const page = await openAccount(t);
  assert.equal(await h.isHidden(page, '#authbox'), true, 'hidden until a link arrives');
  const first = 'https://auth.openai.com/oauth/authorize?client_id=app&state=<x>&redirect_uri=http%3A%2F%2Flocalhost%3A1455';
  const second = 'https://auth.openai.com/oauth/authorize?state=second';
  assert.equal(await h.fire(page, 'account://auth-url', { url: first }), 1, 'subscribed once');
  assert.equal(await h.isHidden(page, '#authbox'), false);
  assert.equal(await h.textOf(page, '#auth-url'), first);
  assert.equal(await page.$('#auth-url *'), null, 'the link is plain text');
  await page.waitForFunction((u) => navigator.clipboard.readText().then((c) => c === u), {}, first);
  await h.screenshot(page, 'account-link');

  await h.fire(page, 'account://auth-url', { url: second });
  assert.equal(await h.textOf(page, '#auth-url'), second);
  await page.waitForFunction((u) => navigator.clipboard.readText().then((c) => c === u), {}, second);
  await page.evaluate(() => navigator.clipboard.writeText('something else'));
  await page.click('#copy-url');
  await page.waitForFunction((u) => navigator.clipboard.readText().then((c) => c === u), {}, second);
  assert.equal(await h.textOf(page, '#copy-url'), '已复制 ✓');
  await h.fire(page, 'account://auth-url', { url: first });
  assert.equal(await h.textOf(page, '#copy-url'), '已复制 ✓', 'the caption stays after a new link');

  // An event without a link shows the box empty and empties the clipboard.
  for (const payload of [{}, null]) {
    await h.fire(page, 'account://auth-url', { url: first });
    await h.fire(page, 'account://auth-url', payload);
    assert.equal(await h.textOf(page, '#auth-url'), '', JSON.stringify(payload));
    await page.waitForFunction(() => navigator.clipboard.readText().then((c) => c === ''));
    assert.equal(await h.isHidden(page, '#authbox'), false);
  }
  assert.deepEqual(page.scriptErrors, []);
});

// A sign-in link that the browser did not take: the card that asked says so at once, and the link
// box moves beside that card, scrolled into view, its link selectable and copied.
test('a link the browser did not take is said on its card, with the link box beside it in view', async (t) => {
  const page = await openAccount(t);
  const link = 'https://auth.openai.com/oauth/authorize?state=unopened';
  // The sign-in's link first, as the shell sends it before it asks the browser.
  await h.fire(page, 'account://auth-url', { url: link });
  assert.equal(await page.evaluate(() => document.getElementById('authbox').previousElementSibling.querySelector('#xiaoai-status-view') !== null),
    true, 'the link box stays below the cards while the browser is expected to open');
  const error = "xdg-open: no method available for opening '" + link + "'";
  await h.fire(page, 'account://auth-url', { card: 'chatgpt', openError: error, url: link });

  assert.deepEqual(await box(page, 'chatgpt-status-view'), {
    cls: 'status err',
    text: '无法打开浏览器：' + error + '\n请复制下方的授权链接，粘贴到浏览器地址栏打开并完成登录（仍在等待授权）',
    html: ('无法打开浏览器：' + error).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;') +
      '\n请复制下方的授权链接，粘贴到浏览器地址栏打开并完成登录（仍在等待授权）',
  });
  const placed = await page.evaluate(() => {
    const authbox = document.getElementById('authbox');
    const rect = authbox.getBoundingClientRect();
    const url = document.getElementById('auth-url');
    const selection = getComputedStyle(url).userSelect;
    return {
      after: authbox.previousElementSibling.contains(document.getElementById('chatgpt-status-view')),
      inView: rect.top > -1 && rect.bottom < window.innerHeight + 1,
      link: url.textContent,
      selectable: selection !== 'none',
      hint: authbox.querySelector('.hint').textContent,
    };
  });
  assert.deepEqual(placed, {
    after: true, inView: true, link, selectable: true,
    hint: '浏览器未能自动打开授权页；链接已自动复制到剪贴板，粘贴到浏览器地址栏打开并完成登录即可。再复制一次',
  });
  await page.waitForFunction((u) => navigator.clipboard.readText().then((c) => c === u), {}, link);
  await h.screenshot(page, 'account-link-unopened');

  // A report for a card the page does not have, or without its text, changes no card.
  const codex = await box(page, 'codex-status-view');
  await h.fire(page, 'account://auth-url', { card: 'github', openError: 'x', url: link });
  await h.fire(page, 'account://auth-url', { card: 'codex', url: link });
  assert.deepEqual(await box(page, 'codex-status-view'), codex);
  assert.deepEqual(page.scriptErrors, []);
});

test('a refused clipboard write is ignored by the link box', async (t) => {
  const page = await openAccount(t);
  await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new Error('denied')); });
  await h.fire(page, 'account://auth-url', { url: 'https://example.com/a' });
  await page.click('#copy-url');
  assert.equal(await h.textOf(page, '#auth-url'), 'https://example.com/a');
  assert.equal(await h.textOf(page, '#copy-url'), '已复制 ✓');
  assert.deepEqual(page.scriptErrors, []);
  assert.equal(await page.$('pre'), null);
});

test('without a bridge: the warning at the end, every button disabled, the notices in the boxes', async (t) => {
  const page = await openAccount(t, { bridge: 'none' });
  const last = await page.evaluate(() => {
    const el = document.body.lastElementChild;
    const s = getComputedStyle(el);
    return { tag: el.tagName, text: el.textContent, color: s.color, padding: s.padding, size: s.fontSize, ws: s.whiteSpace };
  });
  assert.equal(last.tag, 'PRE');
  const lines = last.text.split('\n');
  assert.equal(lines.length, 2);
  assert.match(lines[0], /__BRIDGE__.*页面协议/);
  assert.match(lines[1], /^location = http:\/\/127\.0\.0\.1:\d+\/account\.html\?v=1788025298$/);
  assert.deepEqual([last.color, last.padding, last.size, last.ws], ['rgb(255, 107, 107)', '16px', '12px', 'pre-wrap']);
  assert.deepEqual(await page.$$eval('button', (bs) => bs.filter((b) => !b.disabled).map((b) => b.id)), []);
  for (const id of ['codex-status-view', 'chatgpt-status-view']) {
    const shown = await box(page, id);
    assert.equal(shown.cls, 'status err', id);
    assert.match(shown.text, /^命令桥不可用.*，无法执行该操作$/, id);
  }
  for (const id of ['gh-status-view', 'xiaoai-status-view']) {
    const shown = await box(page, id);
    assert.equal(shown.cls, 'status err', id);
    assert.match(shown.text, /^命令桥不可用[^，]*$/, id);
  }
  assert.equal(await page.$$eval('#gh-target option', (os) => os.length), 0, 'the owner list stays empty');
  assert.deepEqual(await page.$eval('#xiaoai-turnend', (el) => el.value), 'off');
  assert.equal(await h.isHidden(page, '#authbox'), true);
  assert.deepEqual(page.scriptErrors, [], 'loading raises no script error');
  await h.screenshot(page, 'account-no-bridge');

  // The developer-settings link is not guarded: its click raises the error the banner shows.
  await page.click('#gh-advanced summary');
  await page.click('#gh-oauth-page');
  await page.waitForSelector('pre[style*="position: fixed"]');
  assert.match(await page.$eval('pre[style*="position: fixed"]', (el) => el.textContent),
    /^JS 错误: Uncaught TypeError: .+\n@ http:\/\/127\.0\.0\.1:\d+\/account\.html\?v=1788025298:\d+:\d+$/);
});

test('a bridge with only a top-level invoke runs the reads, but without events every button is off', async (t) => {
  const page = await openAccount(t, { bridge: 'topLevel', hold: LOAD_READS });
  await page.waitForFunction((n) => window.__CALLS__.length === n, {}, LOAD_READS.length);
  assert.deepEqual(await h.commandNames(page), LOAD_READS);
  assert.deepEqual(await page.$$eval('button', (bs) => bs.filter((b) => !b.disabled).map((b) => b.id)), []);
  assert.deepEqual(page.scriptErrors, []);
});

test('esc turns the five special characters into entities and null into "null"', async (t) => {
  const page = await openAccount(t, { bridge: 'none' });
  assert.deepEqual(await page.evaluate(() => [null, undefined, '<b>&"\'</b>', 0].map((v) => esc(v))),
    ['null', 'undefined', '&lt;b&gt;&amp;&quot;&#39;&lt;/b&gt;', '0']);
});

const CHATGPT_ACCOUNT = { result: { account: { type: 'chatgpt', email: 'dev@example.com', planType: 'plus' }, requiresOpenaiAuth: true } };

test('a reply shows in the ok colour on its own lines, "未登录" in the neutral one; a failure in the err colour', async (t) => {
  const cases = [
    { scenario: { methods: { 'account/read': { reply: CHATGPT_ACCOUNT } } }, cls: 'status ok', text: '已登录 ChatGPT：dev@example.com\n套餐：Plus' },
    // Not signed in is a state, not a success.
    { scenario: {}, cls: 'status', text: '未登录' },
    { scenario: { methods: { 'account/read': { reply: { error: { code: -1, message: 'read <refused>' } } } } }, cls: 'status err' },
  ];
  for (const c of cases) {
    await t.test(c.text || 'failure', async (tt) => {
      const home = makeHome();
      codexInstall(home, c.scenario);
      const page = await openAccount(tt, { home });
      const shown = await box(page, 'codex-status-view');
      assert.equal(shown.cls, c.cls);
      if (c.text) {
        assert.equal(shown.text, c.text);
      } else {
        // The command's own text, unchanged.
        const direct = await h.runDriver('codex_status', {}, home.env);
        assert.deepEqual([direct.ok, shown.text], [false, direct.error]);
        assert.match(shown.text, /read <refused>/);
      }
      assert.equal(shown.html.includes('<span'), false, 'set as text');
      const lines = await page.$eval('#codex-status-view', (el) => {
        const style = getComputedStyle(el);
        const inner = el.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
        return Math.round(inner / parseFloat(style.lineHeight));
      });
      assert.equal(lines, c.text ? c.text.split('\n').length : 1);
      assert.deepEqual(await disabled(page, CARD_BUTTONS.codex), [false, false, false]);
    });
  }
});

test('a Codex sign-in keeps its card running until the browser sign-in ends, then shows the account', async (t) => {
  const home = makeHome();
  const opener = recordingOpener(home);
  const install = codexInstall(home, { methods: {
    'account/login/start': { reply: { result: { authUrl: 'https://auth.example/authorize?x=1', loginId: 'login-7' } },
      then: [{ sleepMs: 1500 }, { send: { method: 'account/login/completed', params: { loginId: 'login-7', success: true } } }] },
    'account/read': { reply: CHATGPT_ACCOUNT },
  } });
  const page = await openAccount(t, { home });
  await page.click('#codex-login');
  await page.waitForFunction(() => window.__INFLIGHT__ === 1);
  assert.deepEqual(await box(page, 'codex-status-view'), { cls: 'status busy', text: '正在等待浏览器授权…（最长 10 分钟）',
    html: '<span class="spin"></span>正在等待浏览器授权…（最长 10 分钟）' });
  assert.deepEqual(await disabled(page, CARD_BUTTONS.codex), [true, true, true]);
  // The other agent card is not held by the sign-in: its status runs beside it.
  await page.click('#chatgpt-status');
  await h.idle(page);
  assert.deepEqual(await box(page, 'codex-status-view').then((b) => [b.cls, b.text]),
    ['status ok', 'Codex 登录成功 ✓\n已登录 ChatGPT：dev@example.com\n套餐：Plus']);
  assert.deepEqual(await disabled(page, CARD_BUTTONS.codex), [false, false, false]);
  assert.equal((await h.commandNames(page)).filter((n) => n === 'chatgpt_status').length, 2);
  assert.deepEqual(await opener.openedWhen(1), ['https://auth.example/authorize?x=1']);
  assert.ok(install.methods().includes('account/login/start'));
});
