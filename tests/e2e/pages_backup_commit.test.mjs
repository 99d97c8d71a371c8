// The backup window's commit view in the running application, opened from the main window's
// workspace list: turning backup on for a plain folder, the pending list with its tabs, and a
// commit of the ticked files only, checked with git; a user's untick kept through the page's own
// refresh and a new selection, and through the reply of a commit of another workspace that ends
// after a switch.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { canConnect, cleanUp, waitFor } from './harness.mjs';
import {
  auxPage, call, clickNow, clickOpenBackup, clickPendingBox, gitHome, idle, makeRepo, recordCalls, screenshot, seen, startOn, textOf, until,
  writeFiles,
} from './pages_support.mjs';

let home, app, main, plain, repo, secrets, backup;

const visibleCards = (page) => page.$$eval('.card', (cards) => cards.filter((c) => !c.hidden).map((c) => c.id));
const tabs = (page) => page.$$eval('#pending-tabs button', (bs) => bs.map((b) => b.textContent + (b.classList.contains('on') ? '*' : '')));
const rowFiles = (page) => page.$$eval('#pending-list .svnrow .fname', (els) => els.map((el) => el.textContent).sort());
const ticks = (page) => page.$$eval('#pending-list .svnrow', (rs) => rs.map((r) => [r.querySelector('.fname').textContent, r.querySelector('input').checked]));
const loads = async (page) => (await seen(page)).filter((n) => n === 'backup_pending').length;
const globalLine = (page) => page.$eval('#global-status', (el) => ({ hidden: el.hidden, cls: el.className, text: el.textContent }));

before(async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  home = gitHome();
  plain = home.folder('plain');
  writeFiles(plain, { 'readme.md': '# 说明\n', 'src/main.c': 'int main(){}\n' });
  // Every kind of pending change: modified, staged new, deleted, renamed, untracked.
  repo = makeRepo(home, 'project', [{ message: 'base', files: { 'm.txt': 'm\n', 'd.txt': 'd\n', 'r.txt': 'r\n', 'keep.txt': 'k\n' } }]);
  writeFiles(repo.dir, { 'm.txt': 'changed\n', 'u.txt': 'new\n', 'a.txt': 'staged\n' });
  fs.rmSync(path.join(repo.dir, 'd.txt'));
  home.git(repo.dir, 'add', 'a.txt');
  home.git(repo.dir, 'mv', 'r.txt', 'r2.txt');
  secrets = makeRepo(home, 'secrets', [{ message: 'base', files: { 'app.js': '1\n', '.env.local.bak': 'k\n' } }]);
  writeFiles(secrets.dir, { 'app.js': '2\n', '.env.local.bak': 'secret\n' });
  home.setWorkspaces([plain, repo.dir, secrets.dir]);
  ({ app, main } = await startOn(home));
});

after(cleanUp);

test('a folder without backup shows the init card; turning backup on commits it and shows the commit card', async () => {
  assert.equal(await clickOpenBackup(main, plain), 'open_backup → null');
  backup = await auxPage(app, 'backup');
  await recordCalls(backup);
  await until(backup, 'the init card', () => !document.getElementById('init-card').hidden);
  assert.deepEqual(await visibleCards(backup), ['init-card']);
  assert.deepEqual(await backup.evaluate(() => [window.innerWidth, window.innerHeight, document.title]), [680, 720, '提交代码 · 鹿灯']);
  await screenshot(backup, 'e2e-backup-init');

  await backup.click('#btn-init');
  await until(backup, 'the commit card', () => !document.getElementById('main-card').hidden);
  await idle(backup);
  assert.deepEqual(await visibleCards(backup), ['main-card']);
  const status = await backup.$eval('#init-status', (el) => [el.className, el.textContent]);
  assert.equal(status[0], 'status ok');
  assert.match(status[1], /^✓ 已开启代码备份：本地 Git 仓库 \+ 默认 \.gitignore，已完成首次提交（\d+ 项）$/);
  assert.equal(home.git(plain, 'log', '--format=%s'), '初始备份（鹿灯代码备份）');
  assert.equal(home.git(plain, 'status', '--porcelain'), '');
  assert.ok(home.git(plain, 'ls-files').split('\n').includes('src/main.c'));
  assert.equal(await textOf(backup, '#pending-list'), '✓ 没有待提交的改动，工作区与上次备份一致');
});

test('the pending list of another workspace has five tabs with counts that filter the rows', async () => {
  assert.equal(await clickOpenBackup(main, repo.dir), 'open_backup → null');
  await until(backup, 'the pending list of the project', () =>
    [...document.querySelectorAll('#pending-list .fname')].some((el) => el.textContent === 'u.txt'));
  await idle(backup);
  assert.deepEqual(await tabs(backup), ['全部(5)*', '已修改(1)', '已增加(2)', '已删除(1)', '未版本控制(1)']);
  assert.deepEqual(await rowFiles(backup), ['a.txt', 'd.txt', 'm.txt', 'r.txt -> r2.txt', 'u.txt']);
  assert.equal(await textOf(backup, '#pending-summary'), '已勾选 5 个文件，共有 5 个文件');
  await screenshot(backup, 'e2e-backup-commit');

  const cases = [
    { tab: 2, files: ['m.txt'] },
    { tab: 3, files: ['a.txt', 'u.txt'] },
    { tab: 4, files: ['d.txt'] },
    { tab: 5, files: ['u.txt'] },
    { tab: 1, files: ['a.txt', 'd.txt', 'm.txt', 'r.txt -> r2.txt', 'u.txt'] },
  ];
  for (const c of cases) {
    await clickNow(backup, `tab ${c.tab}`, `#pending-tabs button:nth-child(${c.tab})`);
    assert.deepEqual(await rowFiles(backup), c.files, `tab ${c.tab}`);
    assert.ok((await tabs(backup))[c.tab - 1].endsWith('*'));
  }
});

test('unticking files commits only the ticked ones, with the success line', async () => {
  await clickPendingBox(backup, 'm.txt');
  await clickPendingBox(backup, 'u.txt');
  assert.equal(await textOf(backup, '#pending-summary'), '已勾选 3 个文件，共有 5 个文件');
  await backup.type('#commit-msg', '页面提交 <一部分>');
  await backup.click('#btn-commit');
  await until(backup, 'the commit to finish', () => document.getElementById('global-status').className !== 'status busy' &&
    !document.getElementById('btn-commit').disabled);
  await idle(backup);

  const sent = (await seen(backup, true)).find((c) => c.command === 'backup_commit_selected');
  // A rename is sent by its path, as the list gave it.
  assert.deepEqual(sent.args.files.sort(), ['a.txt', 'd.txt', 'r2.txt']);
  const hash = home.git(repo.dir, 'rev-parse', '--short', 'HEAD');
  // The line counts the files sent (the commit holds four paths: the rename's two among them).
  assert.deepEqual(await globalLine(backup), { hidden: false, cls: 'status ok', text: `✓ 已提交 ${hash}（3 个文件）：页面提交 <一部分>` });
  assert.equal(home.git(repo.dir, 'log', '-1', '--format=%s'), '页面提交 <一部分>');
  assert.deepEqual(home.git(repo.dir, 'show', '--name-status', '--format=', 'HEAD').split('\n').map((l) => l.split('\t')[0] + ' ' + l.split('\t').slice(1).join(' ')).sort(),
    ['A a.txt', 'D d.txt', 'R100 r.txt r2.txt']);
  assert.deepEqual(home.git(repo.dir, 'status', '--porcelain').split('\n').map((l) => l.trim()).sort(), ['?? u.txt', 'M m.txt']);
  assert.equal(await backup.$eval('#commit-msg', (el) => el.value), '');
  // The list is loaded again with what is left, the files the user unticked still unticked.
  assert.deepEqual(await tabs(backup), ['全部(2)*', '已修改(1)', '已增加(1)', '已删除(0)', '未版本控制(1)']);
  assert.equal(await textOf(backup, '#pending-summary'), '已勾选 0 个文件，共有 2 个文件');
});

test('an unticked file stays unticked through the page\'s 15-s refresh and a selection; a file that appears is ticked', async () => {
  assert.equal(await clickOpenBackup(main, secrets.dir), 'open_backup → null');
  await until(backup, 'the pending list of the secrets', () =>
    [...document.querySelectorAll('#pending-list .fname')].some((el) => el.textContent === '.env.local.bak'));
  await idle(backup);
  await clickPendingBox(backup, '.env.local.bak');
  await backup.type('#commit-msg', '只提交代码');
  assert.equal(await textOf(backup, '#pending-summary'), '已勾选 1 个文件，共有 2 个文件');

  // The page's own refresh, run every 15 s since it loaded.
  const before = await loads(backup);
  await waitFor(async () => (await loads(backup)) > before, 'the 15-s refresh of the pending list', Infinity, 200);
  await idle(backup);
  assert.deepEqual(await ticks(backup), [['.env.local.bak', false], ['app.js', true]]);
  assert.equal(await textOf(backup, '#pending-summary'), '已勾选 1 个文件，共有 2 个文件');
  assert.equal(await backup.$eval('#commit-msg', (el) => el.value), '只提交代码');

  // Choosing the workspace again in the main window loads the list anew: the new file is ticked.
  writeFiles(secrets.dir, { 'later.txt': 'new\n' });
  assert.equal(await clickOpenBackup(main, secrets.dir), 'open_backup → null');
  await until(backup, 'the new file in the list', () =>
    [...document.querySelectorAll('#pending-list .fname')].some((el) => el.textContent === 'later.txt'));
  await idle(backup);
  assert.deepEqual(await ticks(backup), [['.env.local.bak', false], ['app.js', true], ['later.txt', true]]);
  assert.equal(await textOf(backup, '#pending-summary'), '已勾选 2 个文件，共有 3 个文件');

  await backup.click('#btn-commit');
  await until(backup, 'the commit to finish', () => document.getElementById('global-status').className === 'status ok');
  await idle(backup);
  assert.equal(home.git(secrets.dir, 'show', '--name-only', '--format=', 'HEAD'), 'app.js\nlater.txt');
  assert.equal(home.git(secrets.dir, 'status', '--porcelain'), 'M .env.local.bak');
  assert.deepEqual(await ticks(backup), [['.env.local.bak', false]]);
});

test('a commit that ends after a switch of workspace names its own and leaves the shown one\'s ticks', async () => {
  // A commit that waits in its hook until the test lets it go, whatever the machine's speed.
  const held = makeRepo(home, 'held', [{ message: 'base', files: { 'shared.txt': '1\n' } }]);
  writeFiles(held.dir, { 'shared.txt': '2\n' });
  const started = path.join(held.dir, '.git', 'hook-started');
  const go = path.join(held.dir, '.git', 'hook-go');
  fs.writeFileSync(path.join(held.dir, '.git', 'hooks', 'pre-commit'),
    `#!/bin/sh\n: > '${started}'\nwhile [ ! -e '${go}' ]; do sleep 0.05; done\n`, { mode: 0o755 });
  writeFiles(secrets.dir, { 'shared.txt': 'not to be sent\n' });
  home.setWorkspaces([plain, repo.dir, secrets.dir, held.dir]);
  const shows = (title, file) => until(backup, `${file} of ${title}`, (t, f) => document.getElementById('workspace-title').textContent === t &&
    [...document.querySelectorAll('#pending-list .fname')].some((el) => el.textContent === f), title, file);

  assert.deepEqual(await call(main, 'open_backup', { path: held.dir, view: 'commit' }), { ok: true, value: null });
  await shows('held', 'shared.txt');
  await idle(backup);
  await backup.click('#btn-commit');
  await waitFor(() => fs.existsSync(started), 'the commit of held to reach its hook');
  assert.deepEqual(await call(main, 'open_backup', { path: secrets.dir, view: 'commit' }), { ok: true, value: null });
  await shows('secrets', 'shared.txt');
  await clickPendingBox(backup, 'shared.txt');
  fs.writeFileSync(go, '');
  await until(backup, 'the line of the commit of held', () => document.getElementById('global-status').textContent.startsWith('工作区 held'));
  await idle(backup);
  const hash = home.git(held.dir, 'rev-parse', '--short', 'HEAD');
  const line = await globalLine(backup);
  assert.equal(line.cls, 'status ok');
  assert.ok(line.text.startsWith(`工作区 held（${held.dir}）：✓ 已提交 ${hash}（1 个文件）：`), line.text);

  // A load that draws the list of secrets again keeps its untick.
  writeFiles(secrets.dir, { 'another.txt': 'a\n' });
  assert.deepEqual(await call(main, 'open_backup', { path: secrets.dir, view: 'commit' }), { ok: true, value: null });
  await shows('secrets', 'another.txt');
  await idle(backup);
  assert.deepEqual(await ticks(backup), [['.env.local.bak', true], ['another.txt', true], ['shared.txt', false]]);
});
