// Every window of the running application in the application's own engine (Qt WebEngine's
// Chromium, older than the headless shell that the page tests use): the main window, the backup
// window with a long list, the comparison window, the history view, the account window,
// quick-say and the result toast each open, draw and scroll without an error line on the page
// and without an error in its console.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { canConnect, cleanUp, startApp, startSessionServices, tray, waitFor } from './harness.mjs';
import {
  auxPage, call, clickNow, clickOpenBackup, gitHome, idle, makeRepo, numbered, recordCalls, until, writeFiles,
} from './pages_support.mjs';

let home, app, main, repo, services;
const watched = [];

// Collects what the page's console reports as an error: script exceptions, console.error calls
// and the engine's own messages (a resource that failed, a violation). Both domains hand over
// what they kept from before the watch began, so the page's start is seen too.
async function watch(page, label) {
  const session = await page.target().createCDPSession();
  const errors = [];
  session.on('Log.entryAdded', ({ entry }) => {
    if (entry.level === 'error') errors.push(`${entry.source}: ${entry.text}${entry.url ? ' @ ' + entry.url : ''}`);
  });
  session.on('Runtime.exceptionThrown', ({ exceptionDetails: d }) => {
    errors.push(`exception: ${(d.exception && d.exception.description) || d.text}`);
  });
  session.on('Runtime.consoleAPICalled', ({ type, args }) => {
    if (type === 'error' || type === 'assert') errors.push(`console.${type}: ${args.map((a) => a.value ?? a.description).join(' ')}`);
  });
  await session.send('Runtime.enable');
  await session.send('Log.enable');
  const entry = { label, page, errors };
  watched.push(entry);
  return page;
}

// The error lines a page shows (each script error the page did not handle adds one).
const errorLines = (page) => page.$$eval('pre', (all) => all.map((p) => p.textContent).filter((t) => t.startsWith('JS 错误')));

// Lets a page draw a few frames, so that what a scroll or a resize sets off has happened.
const settle = (page) => page.evaluate(() => new Promise((resolve) => {
  let left = 8;
  const step = () => (--left > 0 ? requestAnimationFrame(step) : resolve());
  requestAnimationFrame(step);
}));

// Scrolls the element `selector` to its end and back, a screen at a time, drawing between steps.
async function scrollThrough(page, selector) {
  await page.$eval(selector, async (el) => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    for (let top = 0; top < el.scrollHeight; top += el.clientHeight || 300) { el.scrollTop = top; await frame(); }
    el.scrollTop = el.scrollHeight;
    await frame();
    el.scrollTop = 0;
    await frame();
  });
  await settle(page);
}

before(async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  home = gitHome();
  // A file long enough for the comparison to draw many blocks of rows, changed in several places,
  // and a pending list long enough to be drawn only around its view.
  const long = (changed) => numbered(3000, (n) => (changed && n % 400 === 7 ? `changed ${n}` : `line ${n}`));
  repo = makeRepo(home, 'engine', [
    { message: 'first', files: { 'a.txt': long(false), 'many/kept.txt': 'k\n' } },
    { message: 'second', files: { 'b.txt': 'b\n' } },
  ]);
  const many = {};
  for (let i = 0; i < 1500; i++) many[`many/file-${String(i).padStart(4, '0')}.txt`] = `${i}\n`;
  writeFiles(repo.dir, { ...many, 'a.txt': long(true) });
  home.setWorkspaces([repo.dir]);
  services = await startSessionServices({ tray: true });
  app = await startApp({ home: home.home, kelHome: home.kelHome });
  main = await watch(await app.page('http://127.0.0.1:3080/'), 'main window');
  await main.waitForSelector('#workspaces li');
});

after(cleanUp);

test('the backup window with a long list, and the comparison of a long file in both modes', async () => {
  assert.equal(await clickOpenBackup(main, repo.dir), 'open_backup → null');
  const backup = await watch(await auxPage(app, 'backup'), 'backup window');
  await recordCalls(backup);
  await until(backup, 'the pending list', () => document.getElementById('pending-summary').textContent.includes('共有 1501 个文件'));
  await scrollThrough(backup, '#pending-list');
  await clickNow(backup, 'the tab 未版本控制', '#pending-tabs button', { text: '未版本控制(1500)' });
  await clickNow(backup, 'the tab 全部', '#pending-tabs button', { text: '全部(1501)' });
  await settle(backup);
  // In this engine too the drawn rows reach across the list's view, at its end and its start.
  for (const end of [true, false]) {
    await backup.$eval('#pending-list', (el, e) => { el.scrollTop = e ? el.scrollHeight : 0; }, end);
    await settle(backup);
    assert.equal(await backup.$eval('#pending-list', (list) => {
      const box = list.getBoundingClientRect();
      const rows = [...list.querySelectorAll('.svnrow')].map((r) => r.getBoundingClientRect())
        .filter((b) => b.bottom > box.top && b.top < box.bottom);
      return rows.length > 8 && rows[0].top <= box.top + 2 && rows[rows.length - 1].bottom >= box.bottom - 2;
    }), true, end ? 'at the end' : 'at the start');
  }

  await clickNow(backup, 'the pending file a.txt', '#pending-list .fname', { text: 'a.txt', count: 2 });
  await idle(backup);
  const diff = await watch(await auxPage(app, 'diff'), 'comparison window');
  await until(diff, 'the rows of a.txt', () => document.querySelectorAll('table.sbs tr.chg').length === 8);
  await settle(diff);
  await scrollThrough(diff, '.table-box');
  await clickNow(diff, 'the whole file', '.modes button', { text: '查看全文件' });
  await until(diff, 'all 3000 rows', () => document.querySelectorAll('table.sbs tr').length === 3000);
  await scrollThrough(diff, '.table-box');
  await diff.setViewport({ width: 700, height: 500 });
  await settle(diff);
});

test('the history view with a backup point\'s files', async () => {
  assert.deepEqual(await call(main, 'open_backup', { path: repo.dir, view: 'log' }), { ok: true, value: null });
  const backup = watched.find((w) => w.label === 'backup window').page;
  await until(backup, 'the history list', () => document.querySelectorAll('#hist-table .hrow').length === 2);
  await clickNow(backup, 'the first backup point', '#hist-table .hrow .subject', { text: 'first' });
  await until(backup, 'its files', () => document.querySelectorAll('#hist-files .fname').length === 2);
  await idle(backup);
  await settle(backup);
});

test('the account, quick-say and result windows', async () => {
  await main.click('#account');
  await waitFor(() => main.evaluate(() => document.getElementById('result').textContent === 'open_account → null'), 'the reply of open_account');
  const account = await watch(await auxPage(app, 'account'), 'account window');
  await recordCalls(account);
  await idle(account);
  await settle(account);

  await tray(await services.trayItem(), 'click', '随口说（贴文本小爱播报）…');
  const quick = await watch(await auxPage(app, 'quicksay'), 'quick-say window');
  await settle(quick);

  assert.deepEqual(await call(main, 'notify_full', { title: '提交成功', body: '✓ 已提交 abc1234（1 个文件）' }), { ok: true, value: null });
  const toast = await watch(await auxPage(app, 'toast'), 'result window');
  await until(toast, 'the result', () => document.getElementById('toast-title').textContent === '提交成功');
  await settle(toast);
});

test('no window shows an error line or has an error in its console', async () => {
  const found = [];
  for (const { label, page, errors } of watched) {
    await settle(page);
    for (const line of await errorLines(page)) found.push(`${label}: error line: ${line}`);
    for (const error of errors) found.push(`${label}: console: ${error}`);
  }
  assert.deepEqual(found, []);
  assert.deepEqual(watched.map((w) => w.label),
    ['main window', 'backup window', 'comparison window', 'account window', 'quick-say window', 'result window']);
});
