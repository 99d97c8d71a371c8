// The comparison window in the running application, opened from the backup window as a user
// does: a pending file against the last backup in both modes, then from the history view two
// backups' versions of a text file and of a picture, and a binary file against the disk.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { canConnect, cleanUp } from './harness.mjs';
import {
  auxPage, call, clickNow, clickOpenBackup, gitHome, idle, makeRepo, numbered, pngBytes, recordCalls, screenshot, startOn, textOf,
  until, writeFiles,
} from './pages_support.mjs';

let home, app, main, repo, backup, diff;

const line = (n) => `line ${n}`;
const tableKinds = (p) => p.$$eval('table.sbs tr', (trs) => trs.map((tr) => tr.className || 'ctx'));
const cells = (p, kind) => p.$$eval(`table.sbs tr.${kind} td`, (tds) => tds.map((td) => td.textContent));

// Notes what the comparison page shows now, so that `drawn` waits for a new drawing.
async function beforeDraw() {
  if (!diff) return;
  await diff.evaluate(() => {
    window.__staleTitle = document.getElementById('diff-title').textContent;
    window.__stale = document.getElementById('content').firstElementChild;
  });
}

// Waits until the comparison page has drawn `file` anew (its loading line is gone).
async function drawn(file) {
  await until(diff, `the comparison of ${file}`, (f) => document.getElementById('diff-title').textContent === f &&
    !document.querySelector('#diff-sub .spin') &&
    (window.__staleTitle !== f || (window.__stale && document.getElementById('content').firstElementChild !== window.__stale)), file);
}

async function clickHistoryFile(name) {
  await beforeDraw();
  await clickNow(backup, `the history file ${name}`, '#hist-files .fname', { text: name });
  await idle(backup);
}

before(async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  home = gitHome();
  repo = makeRepo(home, 'compare', [
    { message: 'first', files: { 'a.txt': numbered(20, line), 'pic.png': pngBytes(1), 'data.bin': Buffer.from([1, 0, 2, 3]),
      // A name that holds an arrow beside the file an arrow split would open, and a file renamed in the second.
      'x → y.txt': 'x one\n', 'y.txt': 'y\n', 'b.txt': numbered(6, line) } },
    { message: 'second', files: {
      'a.txt': numbered(20, (n) => (n === 5 || n === 16 ? `changed ${n}` : line(n))),
      'pic.png': pngBytes(2), 'data.bin': Buffer.from([1, 0, 2, 4]), 'x → y.txt': 'x two\n',
      '\u3000moved.txt': numbered(6, (n) => (n === 6 ? 'six' : line(n))) }, remove: ['b.txt'] },
  ]);
  // Edits on disk after the last backup.
  writeFiles(repo.dir, {
    'a.txt': numbered(20, (n) => (n === 5 || n === 16 ? `changed ${n}` : n === 10 ? '第十行 <改>' : line(n))),
    'data.bin': Buffer.from([1, 0, 2, 5]),
  });
  home.setWorkspaces([repo.dir]);
  ({ app, main } = await startOn(home));
  assert.equal(await clickOpenBackup(main, repo.dir), 'open_backup → null');
  backup = await auxPage(app, 'backup');
  await recordCalls(backup);
  await until(backup, 'the pending list', () => document.querySelectorAll('#pending-list .fname').length === 2);
});

after(cleanUp);

test('a double click on a pending file compares the last backup with the disk, in both modes', async () => {
  await clickNow(backup, 'the pending file a.txt', '#pending-list .fname', { text: 'a.txt', count: 2 });
  await idle(backup);
  assert.equal(await backup.$eval('#global-status', (el) => el.className.includes('err')), false);
  diff = await auxPage(app, 'diff');
  await drawn('a.txt');
  assert.deepEqual(await diff.evaluate(() => [window.innerWidth, window.innerHeight]), [1024, 720]);
  assert.equal(await diff.$eval('#diff-sub', (el) => el.innerHTML),
    `左（旧）：<b>${repo.short[1]}</b> ↔ 右（新）：<b>当前工作区</b>　—　在下方切换 只看差异 / 全部内容`);
  assert.deepEqual(await tableKinds(diff), ['gap', 'ctx', 'ctx', 'chg', 'ctx', 'ctx', 'gap']);
  assert.deepEqual(await cells(diff, 'chg'), ['10', 'line 10', '10', '第十行 <改>']);
  assert.equal(await textOf(diff, 'table.sbs tr.gap td'), '··· 相同内容已折叠 ···');
  await screenshot(diff, 'e2e-diff-changes');

  await diff.click('.modes button:nth-child(2)');
  assert.equal((await tableKinds(diff)).length, 20);
  assert.deepEqual(await diff.$$eval('.modes button', (bs) => bs.map((b) => b.className)), ['', 'on']);
  await screenshot(diff, 'e2e-diff-full');
  await diff.click('.modes button:nth-child(1)');
  assert.equal((await tableKinds(diff)).length, 7);
});

test('from the history view: two backups of a text file and of a picture, then a binary file against the disk', async () => {
  assert.deepEqual(await call(main, 'open_backup', { path: repo.dir, view: 'log' }), { ok: true, value: null });
  await until(backup, 'the history view', () => !document.getElementById('hist-card').hidden &&
    document.querySelectorAll('#hist-table .hrow').length === 2);
  await idle(backup);
  // The first backup is the base, the second the selected one: a file click compares the two.
  await clickNow(backup, 'the first backup', '#hist-table .hrow:nth-child(2)');
  await idle(backup);
  await backup.click('#hist-base');
  await clickNow(backup, 'the second backup', '#hist-table .hrow:nth-child(1)');
  await idle(backup);

  await clickHistoryFile('a.txt');
  await drawn('a.txt');
  assert.deepEqual(await tableKinds(diff), ['gap', 'ctx', 'ctx', 'chg', 'ctx', 'ctx', 'gap', 'ctx', 'ctx', 'chg', 'ctx', 'ctx', 'gap']);
  assert.equal(await diff.$eval('#diff-sub b', (el) => el.textContent), repo.ids[0].slice(0, 7));
  assert.deepEqual((await cells(diff, 'chg')).slice(0, 4), ['5', 'line 5', '5', 'changed 5']);

  await clickHistoryFile('pic.png');
  await until(diff, 'the picture pair', () => document.querySelectorAll('.img-pane img').length === 2);
  assert.equal(await textOf(diff, '#diff-sub'), '图片对比（左右为两个版本；改尺寸不参与对比）');
  const panes = await diff.$$eval('.img-pane img', (imgs) => imgs.map((img) => [img.getAttribute('src').slice(0, 22), img.naturalWidth]));
  assert.deepEqual(panes, [['data:image/png;base64,', 48], ['data:image/png;base64,', 48]]);
  assert.equal(await diff.$('#content > .status'), null, 'different pictures: no sameness note');
  await screenshot(diff, 'e2e-diff-image');

  // A name with an arrow is that file; a rename compares its old path at the base with its new one.
  await clickHistoryFile('x → y.txt');
  await drawn('x → y.txt');
  assert.deepEqual(await cells(diff, 'chg'), ['1', 'x one', '1', 'x two']);
  await clickHistoryFile('b.txt → \u3000moved.txt');
  await drawn('\u3000moved.txt');
  assert.deepEqual(await cells(diff, 'chg'), ['6', 'line 6', '6', 'six']);

  // Without a base a file click compares the selected backup with the disk.
  await backup.click('#base-clear');
  await clickHistoryFile('data.bin');
  await drawn('data.bin');
  assert.equal(await textOf(diff, '#diff-sub'), '二进制文件，无法按行对比。');
  assert.equal(await diff.$eval('#content', (el) => el.children.length), 0);
});

test('a comparison that cannot load shows "加载失败：" with the reason under the file name', async () => {
  await beforeDraw();
  assert.deepEqual(await call(backup, 'open_file_diff', { path: repo.dir, file: 'a.txt', from: 'not-a-rev!', to: 'WORKTREE' }),
    { ok: true, value: null });
  await drawn('a.txt');
  assert.equal(await textOf(diff, '#diff-sub'), '加载失败：无效的提交号');
  assert.equal(await diff.$eval('#content', (el) => el.children.length), 0);
});

test('what no row shows is told in one line: a change of line ends only, a mode', async () => {
  writeFiles(repo.dir, { 'y.txt': 'y\r\n' });
  fs.chmodSync(path.join(repo.dir, 'x → y.txt'), 0o755);
  const notes = () => diff.$$eval('#content .change-note', (ns) => ns.map((n) => n.textContent));
  try {
    await beforeDraw();
    assert.deepEqual(await call(backup, 'open_file_diff', { path: repo.dir, file: 'y.txt', from: 'HEAD', to: 'WORKTREE' }),
      { ok: true, value: null });
    await drawn('y.txt');
    assert.deepEqual(await tableKinds(diff), ['chg']);
    assert.deepEqual(await notes(), ['1 处改动只是换行符不同（LF → CRLF）']);

    await beforeDraw();
    await call(backup, 'open_file_diff', { path: repo.dir, file: 'x → y.txt', from: 'HEAD', to: 'WORKTREE' });
    await drawn('x → y.txt');
    assert.deepEqual(await notes(), ['文件权限改变：100644 → 100755']);
    assert.equal(await diff.$('#content .status'), null, 'not called no difference');
    await screenshot(diff, 'e2e-diff-mode-note');
  } finally {
    writeFiles(repo.dir, { 'y.txt': 'y\n' });
    fs.chmodSync(path.join(repo.dir, 'x → y.txt'), 0o644);
  }
});
