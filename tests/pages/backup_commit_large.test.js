'use strict';
// The backup window's commit view with lists of thousands of files: only the rows in view are
// drawn, every tick holds through the drawing, and a commit of more names than a command line
// could hold.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { makeHome, makeRepo, writeFiles } = require('./fixtures');

let chrome;

before(async () => {
  h.invokeBin();
  chrome = await h.launchBrowser();
});
after(async () => { await chrome.close(); });

const openBackup = (t, home, options = {}) =>
  h.openOwnPage(t, chrome.browser, home, 'backup.html', { size: h.WINDOW_SIZE.backupCommit, ...options });
const globalLine = (page) => page.$eval('#global-status', (el) => ({ hidden: el.hidden, cls: el.className, text: el.textContent }));
const rows = (page) => page.$$eval('#pending-list .svnrow', (rs) => rs.map((r) => ({
  checked: r.querySelector('input').checked,
  file: r.querySelector('.fname').textContent,
})));
const untickRow = async (page, name) => (await page.evaluateHandle((n) => [...document.querySelectorAll('#pending-list .svnrow')]
  .find((r) => r.querySelector('.fname').textContent === n).querySelector('input'), name)).click();

// The window on a workspace with 1,000 new files in a tracked folder (each listed on its own).
async function openThousand(t) {
  const home = makeHome();
  const repo = makeRepo(home, 'ws', [{ message: 'base', files: { 'many/kept.txt': 'k\n' } }]);
  const many = {};
  for (let i = 0; i < 1000; i++) many[`many/file-${String(i).padStart(4, '0')}.txt`] = `${i}\n`;
  writeFiles(repo.dir, many);
  home.setWorkspaces([repo.dir]);
  return { home, repo, page: await openBackup(t, home) };
}

test('40,000 ticked names are committed, and the line counts what the commit holds', async (t) => {
  const home = makeHome();
  const files = { 'left.txt': 'l\n' };
  for (let f = 0; f < 40; f++) files[`a-rather-long-folder-name-for-the-list-${f}/tracked.txt`] = 't\n';
  const repo = makeRepo(home, 'ws', [{ message: 'base', files }]);
  const many = {};
  for (let i = 0; i < 40000; i++) many[`a-rather-long-folder-name-for-the-list-${i % 40}/file-number-${i}-with-a-long-tail.txt`] = 'x\n';
  writeFiles(repo.dir, many);
  writeFiles(repo.dir, { 'left.txt': 'not ticked\n' });
  home.setWorkspaces([repo.dir]);
  const page = await openBackup(t, home);
  assert.equal(await h.textOf(page, '#pending-summary'), '已勾选 40001 个文件，共有 40001 个文件');
  await untickRow(page, 'left.txt');
  await page.click('#btn-commit');
  // The commit of 40,000 new files and the reload of the list after it take git a while on a
  // busy machine: the wait lasts as long as they take.
  await h.idle(page);
  const hash = home.git(repo.dir, 'rev-parse', '--short', 'HEAD');
  assert.equal((await globalLine(page)).text, '✓ 已提交 ' + hash + '（40000 个文件）：' + home.git(repo.dir, 'log', '-1', '--format=%s'));
  assert.equal(home.git(repo.dir, 'status', '--porcelain'), 'M left.txt');
});

test('a long list draws the rows in view, and every row keeps its tick when it is drawn again', async (t) => {
  const { home, repo, page } = await openThousand(t);
  const drawn = async () => (await rows(page)).map((r) => r.file);
  const first = await drawn();
  assert.ok(first.length > 10 && first.length < 200, String(first.length));
  assert.deepEqual(first.slice(0, 2), ['many/file-0000.txt', 'many/file-0001.txt']);
  await untickRow(page, 'many/file-0001.txt');

  // Scrolled to the end: the last rows are drawn in view, with room for the others above.
  await page.$eval('#pending-list', (el) => { el.scrollTop = el.scrollHeight; });
  await page.waitForFunction(() => [...document.querySelectorAll('#pending-list .fname')]
    .some((el) => el.textContent === 'many/file-0999.txt'));
  const visible = await page.$eval('#pending-list', (list) => {
    const box = list.getBoundingClientRect();
    return [...list.querySelectorAll('.svnrow')].filter((r) => {
      const b = r.getBoundingClientRect();
      return b.bottom > box.top && b.top < box.bottom;
    }).map((r) => r.querySelector('.fname').textContent);
  });
  assert.ok(visible.includes('many/file-0999.txt'), visible.join(','));
  await untickRow(page, 'many/file-0998.txt');
  assert.equal(await h.textOf(page, '#pending-summary'), '已勾选 998 个文件，共有 1000 个文件');

  await page.$eval('#pending-list', (el) => { el.scrollTop = 0; });
  await page.waitForFunction(() => [...document.querySelectorAll('#pending-list .fname')]
    .some((el) => el.textContent === 'many/file-0000.txt'));
  assert.deepEqual((await rows(page)).slice(0, 2).map((r) => [r.file, r.checked]),
    [['many/file-0000.txt', true], ['many/file-0001.txt', false]]);

  await page.click('#btn-commit');
  await h.idle(page);
  const sent = (await h.calls(page)).find((c) => c.command === 'backup_commit_selected');
  assert.equal(sent.args.files.length, 998);
  assert.ok(!sent.args.files.includes('many/file-0001.txt') && !sent.args.files.includes('many/file-0998.txt'));
  assert.equal(home.git(repo.dir, 'status', '--porcelain'), '?? many/file-0001.txt\n?? many/file-0998.txt');
});

// Runs in the page: resolves after `n` frames have been drawn, so that every scroll event and
// drawing the page may still have had its turn.
const frames = (page, n = 6) => page.evaluate((count) => new Promise((resolve) => {
  const step = () => (--count > 0 ? requestAnimationFrame(step) : resolve());
  requestAnimationFrame(step);
}), n);

// Whether the drawn rows reach from the list's top edge to its bottom edge.
const fillsView = (page) => page.$eval('#pending-list', (list) => {
  const box = list.getBoundingClientRect();
  const drawn = [...list.querySelectorAll('.svnrow')].map((r) => r.getBoundingClientRect())
    .filter((b) => b.bottom > box.top && b.top < box.bottom);
  if (drawn.length === 0) return { fills: false, inView: 0 };
  return { fills: drawn[0].top <= box.top + 2 && drawn[drawn.length - 1].bottom >= box.bottom - 2, inView: drawn.length, height: list.clientHeight };
});

test('a long list at rest is not drawn again: the row under the pointer stays, and a scroll within the drawn rows draws nothing', async (t) => {
  const { page } = await openThousand(t);

  // Scrolled to the end, the list comes to rest with the last rows drawn once.
  await page.$eval('#pending-list', (el) => { el.scrollTop = el.scrollHeight; });
  await page.waitForFunction(() => [...document.querySelectorAll('#pending-list .fname')]
    .some((el) => el.textContent === 'many/file-0999.txt'));
  const box = await page.evaluateHandle(() => [...document.querySelectorAll('#pending-list .svnrow')]
    .find((r) => r.querySelector('.fname').textContent === 'many/file-0998.txt').querySelector('input'));
  await frames(page);
  assert.equal(await box.evaluate((el) => el.isConnected), true, 'the row at the end was drawn again after the list came to rest');
  await box.click();
  assert.equal(await h.textOf(page, '#pending-summary'), '已勾选 999 个文件，共有 1000 个文件');

  // A scroll of a few rows keeps every drawn row's node.
  await page.evaluate(() => { window.__drawn = [...document.querySelectorAll('#pending-list .svnrow')]; });
  await page.$eval('#pending-list', (el) => { el.scrollTop -= 60; });
  await frames(page);
  assert.deepEqual(await page.evaluate(() => {
    const now = [...document.querySelectorAll('#pending-list .svnrow')];
    return { kept: window.__drawn.every((r) => r.isConnected), same: now.length === window.__drawn.length };
  }), { kept: true, same: true });
  assert.equal(await box.evaluate((el) => el.isConnected && !el.checked), true);
});

test('a list that grows to 10,000 rows, or a tab chosen after an empty one, fills the view at once', async (t) => {
  const home = makeHome();
  const repo = makeRepo(home, 'ws', [{ message: 'base', files: { 'many/kept.txt': 'k\n' } }]);
  writeFiles(repo.dir, { 'a.txt': 'a\n', 'b.txt': 'b\n' });
  home.setWorkspaces([repo.dir]);
  const page = await openBackup(t, home, { clock: true });
  assert.equal(await h.textOf(page, '#pending-summary'), '已勾选 2 个文件，共有 2 个文件');

  const many = {};
  for (let i = 0; i < 10000; i++) many[`many/file-${String(i).padStart(5, '0')}.txt`] = `${i}\n`;
  writeFiles(repo.dir, many);
  await h.advance(page, 15000);
  await h.idle(page);
  assert.equal(await h.textOf(page, '#pending-summary'), '已勾选 10002 个文件，共有 10002 个文件');
  const grown = await fillsView(page);
  assert.ok(grown.fills && grown.inView > 8, JSON.stringify(grown));

  // 已修改 has no file; 全部 after it draws a full view again.
  await page.click('#pending-tabs button[data-tab="M"]');
  assert.equal(await h.textOf(page, '#pending-list'), '（该类别下没有文件）');
  await page.click('#pending-tabs button[data-tab=""]');
  const again = await fillsView(page);
  assert.ok(again.fills && again.inView > 8, JSON.stringify(again));
});
