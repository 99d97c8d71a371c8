'use strict';
// The result toast: taking the pending result, showing it as text, the 30-s close timer and copy.

const { test, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { makeHome } = require('./fixtures');

let home;
let server;
let chrome;
let page;

before(async () => {
  home = makeHome();
  server = await h.startServer(home.env);
  chrome = await h.launchBrowser();
  await chrome.browser.defaultBrowserContext().overridePermissions(server.base.replace(/\/$/, ''),
    ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
});

after(async () => {
  await chrome.close();
  await server.close();
  home.cleanup();
});

beforeEach(async () => {
  page = await h.openPage(chrome.browser, server.base, 'toast.html', { clock: true, size: h.WINDOW_SIZE.toast });
  await h.idle(page);
});

afterEach(async () => { await page.close(); });

const shown = () => page.evaluate(() => ({
  title: document.getElementById('toast-title').textContent,
  body: document.getElementById('toast-body').textContent,
  doc: document.title,
}));

// Shows a result the way a successful take does; the take itself needs the real application.
function showResult(title, body) {
  return page.evaluate((t, b) => { LAST = { title: t, body: b }; apply(); }, title, body);
}

test('the page takes the pending result at start and on each load event, and an empty take changes nothing', async () => {
  const first = await h.calls(page);
  assert.deepEqual(first, [{ command: 'toast_take_payload', args: {} }]);
  const initial = await shown();
  assert.deepEqual(initial, { title: '操作结果', body: '（暂无内容）', doc: '操作结果 · 鹿灯' });
  // A fresh driver process holds no result, or does not offer the take: either way nothing shows.
  assert.deepEqual(await page.evaluate(() => window.__CLOCK__.pending()), [], 'no close timer without a result');

  assert.equal(await h.fire(page, 'toast://load'), 1);
  await h.idle(page);
  assert.deepEqual((await h.commandNames(page)), ['toast_take_payload', 'toast_take_payload']);
  assert.deepEqual(await shown(), initial);
});

test('a result is shown as plain text with its line breaks, and names the document', async () => {
  await showResult('<b>备份完成</b>', 'first line\nsecond & <i>line</i>\n' + 'x'.repeat(400));
  const now = await shown();
  assert.equal(now.title, '<b>备份完成</b>');
  assert.equal(now.doc, '<b>备份完成</b> · 鹿灯');
  assert.equal(now.body, 'first line\nsecond & <i>line</i>\n' + 'x'.repeat(400));
  assert.equal(await page.$('#toast-body i'), null);
  const box = await page.$eval('#toast-body', (el) => {
    const s = getComputedStyle(el);
    return { ws: s.whiteSpace, wrapped: el.scrollWidth <= el.clientWidth, height: el.getBoundingClientRect().height };
  });
  assert.equal(box.ws, 'pre-wrap');
  assert.ok(box.wrapped, 'long words wrap inside the box');
  assert.equal(box.height, 320 - 96);
  await h.screenshot(page, 'toast');

  await showResult('', '');
  assert.deepEqual(await shown(), { title: '操作结果', body: '', doc: '操作结果 · 鹿灯' });
});

test('the window is hidden 30 s after the last result; the close button does not stop the timer', async () => {
  await showResult('one', 'a');
  await h.advance(page, 20000);
  await showResult('two', 'b');
  await h.advance(page, 29999);
  assert.deepEqual(await h.commandNames(page), ['toast_take_payload'], 'the timer counts from the last result');
  await h.advance(page, 1);
  assert.deepEqual(await h.calls(page), [{ command: 'toast_take_payload', args: {} }, { command: 'toast_close', args: {} }]);
  assert.equal((await shown()).title, 'two', 'the page keeps the result after hiding');

  await showResult('three', 'c');
  await page.click('#toast-close');
  await h.idle(page);
  assert.equal((await h.commandNames(page)).filter((n) => n === 'toast_close').length, 2, 'closed at once');
  await h.advance(page, 30000);
  await h.idle(page);
  assert.equal((await h.commandNames(page)).filter((n) => n === 'toast_close').length, 3, 'and again by the timer');
  await h.advance(page, 60000);
  assert.equal((await h.commandNames(page)).filter((n) => n === 'toast_close').length, 3, 'the timer fires once');
});

test('copy writes title and body to the clipboard and confirms for 1.5 s', async () => {
  const cases = [
    { title: '提交成功', body: '✓ 已提交 abc1234\n第二行', clip: '提交成功\n✓ 已提交 abc1234\n第二行' },
    { title: null, body: null, clip: '' },
  ];
  for (const c of cases) {
    if (c.title !== null) await showResult(c.title, c.body);
    await page.evaluate(() => navigator.clipboard.writeText('before'));
    await page.click('#toast-copy');
    await page.waitForFunction(() => document.getElementById('toast-copy').textContent === '已复制 ✓');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), c.clip);
    await h.advance(page, 1499);
    assert.equal(await h.textOf(page, '#toast-copy'), '已复制 ✓');
    await h.advance(page, 1);
    assert.equal(await h.textOf(page, '#toast-copy'), '复制');
    await page.reload({ waitUntil: 'domcontentloaded' });
    await h.idle(page);
  }
});

test('a refused clipboard write changes nothing and shows nothing', async () => {
  await showResult('t', 'b');
  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new Error('denied'));
  });
  await page.click('#toast-copy');
  await h.idle(page);
  assert.equal(await h.textOf(page, '#toast-copy'), '复制');
  assert.equal(await page.$('pre'), null, 'no error banner');
});
