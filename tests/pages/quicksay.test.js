'use strict';
// The quick-say page: counting, the refusal of an empty text, what goes to xiaoai_say, the busy
// look, Ctrl+Enter, clearing, and the page without a bridge.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { makeHome } = require('./fixtures');
const { agentServer } = require('./doubles');

let chrome;

before(async () => {
  h.invokeBin();
  chrome = await h.launchBrowser();
});
after(async () => { await chrome.close(); });

function openQuickSay(t, options = {}) {
  return h.openOwnPage(t, chrome.browser, options.home || makeHome(), 'quicksay.html',
    { size: h.WINDOW_SIZE.quicksay, bridge: options.bridge });
}

const status = (page) => page.$eval('#status', (el) => ({ cls: el.className, text: el.textContent }));

// Replaces the text area's content as a paste does (one input event).
async function paste(page, value) {
  await page.$eval('#text', (el) => { el.value = ''; });
  await page.focus('#text');
  if (value) await page.keyboard.sendCharacter(value);
}

test('the count leaves white space of every kind out and counts UTF-16 units', async (t) => {
  const page = await openQuickSay(t);
  assert.equal(await h.textOf(page, '#chars'), '', 'nothing at start');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'text', 'the focus starts in the text area');
  const cases = [
    { value: '你好 世界', chars: '4 字' },
    { value: '😀', chars: '2 字' },
    { value: 'a\u00a0b\u3000c\td\ne\r\nf', chars: '6 字' },
    { value: ' \n\t\u3000 ', chars: '' },
    { value: 'x', chars: '1 字' },
  ];
  for (const c of cases) {
    await paste(page, c.value);
    assert.equal(await h.textOf(page, '#chars'), c.chars, JSON.stringify(c.value));
  }
});

test('a text of white space only is refused and nothing is sent', async (t) => {
  const page = await openQuickSay(t);
  await paste(page, '  \n\n  ');
  await page.click('#say');
  assert.deepEqual(await status(page), { cls: 'status err', text: '先输入要播报的内容' });
  assert.equal(await h.textOf(page, '#chars'), '');
  assert.deepEqual(await h.calls(page), []);
});

test('the trimmed text goes out with the volume as typed, or without a volume when the field is empty', async (t) => {
  const page = await openQuickSay(t);
  await paste(page, '  今天天气不错\n');
  const cases = [
    { volume: '', args: { text: '今天天气不错' } },
    { volume: '50', args: { text: '今天天气不错', volume: 50 } },
    { volume: '-5', args: { text: '今天天气不错', volume: -5 } },
    { volume: '150', args: { text: '今天天气不错', volume: 150 } },
    { volume: '55.5', args: { text: '今天天气不错', volume: 55.5 } },
    { volume: '0', args: { text: '今天天气不错', volume: 0 } },
  ];
  for (const c of cases) {
    await page.$eval('#volume', (el, v) => { el.value = v; }, c.volume);
    await page.click('#say');
    await h.idle(page);
    const sent = await h.calls(page);
    assert.deepEqual(sent.at(-1), { command: 'xiaoai_say', args: c.args }, 'volume ' + JSON.stringify(c.volume));
  }
});

test('while a send waits the speak button is disabled and the box is busy; Ctrl+Enter still sends', async (t) => {
  const page = await openQuickSay(t);
  await paste(page, '第一句');
  // Seen after the page's own handler: whether that handler kept the key's default action.
  await page.evaluate(() => document.addEventListener('keydown', (e) => { window.__kept = !e.defaultPrevented; }));
  const release = page.server.hold('xiaoai_say');
  await page.keyboard.down('Control');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Control');
  await page.waitForFunction(() => window.__CALLS__.length === 1);
  assert.equal(await page.$eval('#say', (b) => b.disabled), true);
  assert.equal(await page.$eval('#status', (el) => el.innerHTML), '<span class="spin"></span>正在下发到小爱音箱…');
  assert.equal((await status(page)).cls, 'status busy');
  assert.equal(await page.evaluate(() => window.__kept), true, 'the default action is not suppressed');

  await page.keyboard.down('Control');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Control');
  await page.waitForFunction(() => window.__CALLS__.length === 2);
  assert.deepEqual((await h.calls(page)).map((c) => c.args.text), ['第一句', '第一句']);
  // Enter alone does not send.
  await page.keyboard.press('Enter');
  assert.equal((await h.calls(page)).length, 2);
  release();
  await h.idle(page);
  assert.equal(await page.$eval('#say', (b) => b.disabled), false);
});

test('clear empties the text and the count and resets the box; the volume stays', async (t) => {
  const page = await openQuickSay(t);
  await paste(page, '要清掉的字');
  await page.type('#volume', '30');
  await page.click('#say');
  await h.idle(page);
  await page.click('#clear');
  assert.equal(await page.$eval('#text', (el) => el.value), '');
  assert.equal(await h.textOf(page, '#chars'), '');
  assert.deepEqual(await status(page), { cls: 'status', text: '等待输入…' });
  assert.equal(await page.$eval('#volume', (el) => el.value), '30');
});

test('without a bridge counting and clearing work, speaking shows the notice and stop does nothing', async (t) => {
  const page = await openQuickSay(t, { bridge: 'none' });
  await paste(page, '没有桥 也能数');
  assert.equal(await h.textOf(page, '#chars'), '6 字');
  await page.click('#say');
  const shown = await status(page);
  assert.equal(shown.cls, 'status err');
  assert.match(shown.text, /命令桥不可用.*页面协议/);
  await page.click('#stop');
  assert.deepEqual(await status(page), shown, 'stop changes nothing');
  assert.equal(await page.$eval('#stop', (b) => b.disabled), false);
  await page.click('#clear');
  assert.deepEqual([await h.textOf(page, '#chars'), (await status(page)).text], ['', '等待输入…']);
  assert.deepEqual(page.scriptErrors, []);
});

test('script errors add banners at the bottom edge with the line and column only', async (t) => {
  const page = await openQuickSay(t, { bridge: 'none' });
  await page.addScriptTag({ content:
    "setTimeout(function () { throw new Error('first'); }, 0);" +
    "setTimeout(function () { throw new Error('second <b>'); }, 0);" });
  await page.waitForFunction(() => document.querySelectorAll('pre').length === 2);
  const banners = await page.$$eval('pre', (els) => els.map((el) => {
    const s = getComputedStyle(el);
    return { text: el.textContent, position: s.position, bottom: s.bottom, padding: s.padding, z: s.zIndex };
  }));
  assert.match(banners[0].text, /^JS 错误: Uncaught Error: first @1:\d+$/);
  assert.match(banners[1].text, /^JS 错误: Uncaught Error: second <b> @1:\d+$/);
  for (const b of banners) assert.deepEqual([b.position, b.bottom, b.padding, b.z], ['fixed', '0px', '6px', '99999']);
});

// A stand-in agent server whose speaker is signed in (or not), and the page on it.
async function speakerWorld(t, { signedIn = true } = {}) {
  const home = makeHome();
  const server = await agentServer(home, { KEL_STANDIN_XIAOAI_FLOW: 'ok' });
  if (signedIn) {
    await h.runDriver('xiaoai_login_start', {}, home.env);
    await h.runDriver('xiaoai_status', {}, home.env);
  }
  const page = await openQuickSay(t, { home });
  return { home, server, page };
}

test('the answer of the speaker: a long text split in chunks, a short one delivered, the volume as the command sends it', async (t) => {
  const { page, server } = await speakerWorld(t);
  const cases = [
    { text: '短句', volume: '', status: '播报指令已送达 ✓ 音箱应已出声', path: '/xiaoai-notify/say?text=%E7%9F%AD%E5%8F%A5' },
    { text: '长'.repeat(45), volume: '50', status: '已开始 ✓ （长文已切 3 段，后台接力播放）', volume_part: '&volume=50' },
    { text: 'a b', volume: '55.5', status: '播报指令已送达 ✓ 音箱应已出声', path: '/xiaoai-notify/say?text=a%20b&volume=55' },
    { text: 'x', volume: '-5', status: '播报指令已送达 ✓ 音箱应已出声', path: '/xiaoai-notify/say?text=x' },
    { text: 'y', volume: '150', status: '播报指令已送达 ✓ 音箱应已出声', path: '/xiaoai-notify/say?text=y' },
  ];
  for (const c of cases) {
    await paste(page, c.text);
    await page.$eval('#volume', (el, v) => { el.value = v; }, c.volume);
    await page.click('#say');
    await h.idle(page);
    assert.deepEqual(await status(page), { cls: 'status ok', text: c.status }, c.text);
    const asked = server.paths().at(-1);
    if (c.path) assert.equal(asked, c.path, c.text);
    else assert.ok(asked.endsWith(c.volume_part), asked);
  }
  await h.screenshot(page, 'quicksay');
});

test('speaking without a signed-in speaker shows the command error and the hint to sign in', async (t) => {
  const { page } = await speakerWorld(t, { signedIn: false });
  await paste(page, '没有登录');
  await page.click('#say');
  await h.idle(page);
  assert.deepEqual(await status(page), { cls: 'status err', text: '播报失败：小爱未登录\n（未登录？先去「账号管理 → 小爱音箱」登录）' });
  assert.equal(await page.$eval('#say', (b) => b.disabled), false);
});

test('stop names what the speaker did; a failure shows after its prefix', async (t) => {
  const { page, home } = await speakerWorld(t);
  const release = page.server.hold('xiaoai_stop');
  await page.click('#stop');
  await page.waitForFunction(() => window.__CALLS__.some((c) => c.command === 'xiaoai_stop'));
  assert.equal(await page.$eval('#stop', (b) => b.disabled), true);
  assert.equal(await page.$eval('#say', (b) => b.disabled), false, 'speaking stays possible');
  release();
  await h.idle(page);
  assert.deepEqual(await status(page), { cls: 'status ok', text: '⏹ 已静音掐断（静默句号）' });
  assert.deepEqual((await h.calls(page)).at(-1), { command: 'xiaoai_stop', args: {} });

  // Other answers of the server, handed to the page as the command would pass them on.
  const cases = [
    ['{"method":"player_stop"}', '⏹ 已停止（player_stop）'],
    ['{"method":"queue"}', '⏹ 已作废待播队列'],
    ['{}', '⏹ 已作废待播队列'],
    ['not json', '⏹ 已作废待播队列'],
  ];
  const stop = await h.answerInPage(page, 'xiaoai_stop');
  for (const [reply, shown] of cases) {
    await stop.answer(reply);
    await page.click('#stop');
    await page.waitForFunction(() => !document.getElementById('stop').disabled);
    assert.deepEqual(await status(page), { cls: 'status ok', text: shown }, reply);
  }
  await stop.restore();
  home.env.KEL_PORT = String(1);
  await page.click('#stop');
  await h.idle(page);
  const failed = await status(page);
  assert.equal(failed.cls, 'status err');
  assert.match(failed.text, /^停止失败：连接 kel\(127\.0\.0\.1:1\) 失败：/);
});
